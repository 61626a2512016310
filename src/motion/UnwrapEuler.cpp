#include "motion/UnwrapEuler.h"

#include <cmath>

#include "foundation/RotationMath.h"

namespace VELMORA {

namespace {

constexpr f32 kPi = 3.1415927f;
constexpr f32 kTwoPi = 6.2831855f;
constexpr f32 kQuarterTurn = 1.5707964f;
constexpr f32 kThreeQuarterTurn = 4.712389f;
constexpr f32 kFollowRange = 1.9634954f; // 5 pi / 8
constexpr f32 kMinimumShift = 0.00017453292f; // 0.01 degrees

// Brings an angle into [-pi, pi]. A NaN or an infinity is returned as it is
// (stepping would never end); past 256 turns the whole turns go at once.
f32 WrapPrevious(f32 q)
{
    if (!std::isfinite(q))
        return q;
    if (std::fabs(q) > 256.0f * kTwoPi)
        q = std::fmod(q, kTwoPi);
    while (q > kPi)
        q -= kTwoPi;
    while (q < -kPi)
        q += kTwoPi;
    return q;
}

// Moves a by whole turns until it lies within kFollowRange of q. The
// distance bounds the steps, so a huge gap costs one division.
f32 Follow(f32 a, f32 q)
{
    if (!std::isfinite(a) || !std::isfinite(q))
        return a;
    const f32 gap = std::fabs(a - q);
    if (gap > 256.0f * kTwoPi) {
        const f32 turns = std::floor((gap - kFollowRange) / kTwoPi);
        a = a > q ? a - turns * kTwoPi : a + turns * kTwoPi;
    }
    // A step that no longer changes a (huge angles) ends the walk.
    if (a > q) {
        while (a > q + kFollowRange && a - kTwoPi != a)
            a -= kTwoPi;
    } else {
        while (a < q - kFollowRange && a + kTwoPi != a)
            a += kTwoPi;
    }
    return a;
}

} // namespace

btVector3 DecomposeEuler(bool zxy, const btMatrix3x3& basis)
{
    return zxy ? MatrixToEulerAnglesViaQuaternion(basis) : MatrixToEulerAngles(basis);
}

btVector3 UnwrapEuler(bool zxy, const btMatrix3x3& basis, const btVector3& previous)
{
    const btVector3 decomposed = DecomposeEuler(zxy, basis);
    btVector3 out = decomposed;
    for (int c = 0; c < 3; ++c) {
        const f32 a = decomposed[c];
        const f32 q = previous[c];
        const f32 qw = WrapPrevious(q);
        const f32 gap = std::fabs(qw - a);
        if ((gap < kQuarterTurn || gap > kThreeQuarterTurn) && a != q) {
            const f32 shifted = Follow(a, q);
            if (std::fabs(shifted - a) >= kMinimumShift)
                out[c] = shifted;
        }
    }
    out.setW(0.0f);
    return out;
}

} // namespace VELMORA
