#include "motion/VMDCurve.h"

#include <atomic>
#include <cmath>
#include <mutex>

namespace VELMORA {

namespace {

constexpr f32 kStrictTolerance = 1e-5f;
constexpr f32 kLooseTolerance = 0.0001f;
constexpr f32 kFlatSlope = 1.1920929e-7f;
constexpr u32 kFirstRunSteps = 16384;
// Steps the second run may take past the first run's before it counts as
// one that never ends.
constexpr u32 kSecondRunSteps = 1u << 16;
// A parameter this far out would make the y polynomial overflow.
constexpr f32 kParameterLimit = 1e6f;

// Root of X(u) = x on [0, 1], where X(0) = 0 and X(1) = 1.
f32 Bisect(f32 x1, f32 x2, f32 x)
{
    f32 lo = 0.0f, hi = 1.0f;
    for (int i = 0; i < 64; ++i) {
        const f32 mid = 0.5f * (lo + hi);
        if (mid <= lo || mid >= hi)
            break;
        if (CurveValue(x1, x2, mid) < x)
            lo = mid;
        else
            hi = mid;
    }
    return 0.5f * (lo + hi);
}

// Brent-style cycle watch over the Newton states: the step is a fixed map of
// u, so a state seen before means every later one was seen too.
struct CycleWatch {
    f32 saved = 0;
    u64 limit = 1;
    u64 steps = 0;
    bool Repeats(f32 u)
    {
        if (++steps == limit) {
            saved = u;
            limit *= 2;
            return false;
        }
        return SameBits(u, saved);
    }
};

bool Usable(f32 u)
{
    return std::isfinite(u) && std::fabs(u) <= kParameterLimit;
}

f32 Settle(f32 x1, f32 x2, f32 x, f32 u)
{
    return Usable(u) ? u : Bisect(x1, x2, x);
}

// 64 parameters per (x1, x2) byte pair, solved on first use and kept for the
// process (a few hundred pairs occur in practice, 65536 at most).
std::atomic<const f32*> g_parameters[65536];
std::mutex g_solveMutex;

const f32* CurveParameters(u8 x1, u8 x2)
{
    std::atomic<const f32*>& slot = g_parameters[(static_cast<u32>(x1) << 8) | x2];
    if (const f32* p = slot.load(std::memory_order_acquire))
        return p;
    std::lock_guard<std::mutex> lock(g_solveMutex);
    if (const f32* p = slot.load(std::memory_order_relaxed))
        return p;
    f32* p = new f32[kVMDCurveTableSize - 1];
    const f32 cx1 = CurveControl(x1), cx2 = CurveControl(x2);
    for (u32 k = 0; k + 1 < kVMDCurveTableSize; ++k)
        p[k] = SolveCurveParameter(cx1, cx2, static_cast<f32>(k) / 64.0f);
    slot.store(p, std::memory_order_release);
    return p;
}

} // namespace

f32 CurveValue(f32 c1, f32 c2, f32 u)
{
    const f32 a = 3.0f * c1 - 3.0f * c2 + 1.0f;
    const f32 b = 3.0f * c2 - 6.0f * c1;
    const f32 c = 3.0f * c1;
    return a * u * u * u + b * u * u + c * u;
}

f32 CurveDerivative(f32 c1, f32 c2, f32 u)
{
    const f32 a = 9.0f * c1 - 9.0f * c2 + 3.0f;
    const f32 b = 6.0f * c2 - 12.0f * c1;
    const f32 c = 3.0f * c1;
    return a * u * u + b * u + c;
}

f32 SolveCurveParameter(f32 x1, f32 x2, f32 x)
{
    // First run: at most 16384 steps with the strict tolerance. The second
    // run restarts from the same u and so walks the same states with the
    // looser tolerance: the first state that meets it is its answer.
    f32 u = x;
    bool looseFound = false;
    f32 looseU = 0;
    bool cycled = false;
    CycleWatch watch;
    u32 step = 0;
    for (; step < kFirstRunSteps; ++step) {
        const f32 f = CurveValue(x1, x2, u) - x;
        if (std::fabs(f) < kStrictTolerance)
            return Settle(x1, x2, x, u);
        if (!looseFound && std::fabs(f) < kLooseTolerance) {
            looseFound = true;
            looseU = u;
        }
        const f32 d = CurveDerivative(x1, x2, u);
        if (std::fabs(d) <= kFlatSlope)
            return Settle(x1, x2, x, u);
        u = u - f / d;
        if (std::isnan(u) || watch.Repeats(u)) {
            cycled = true;
            break;
        }
    }
    if (looseFound)
        return Settle(x1, x2, x, looseU);
    if (cycled)
        return Bisect(x1, x2, x);
    // The second run goes on past the states the first one saw.
    for (u32 more = 0; more < kSecondRunSteps; ++more) {
        const f32 f = CurveValue(x1, x2, u) - x;
        if (std::fabs(f) < kLooseTolerance)
            return Settle(x1, x2, x, u);
        const f32 d = CurveDerivative(x1, x2, u);
        if (std::fabs(d) <= kFlatSlope)
            return Settle(x1, x2, x, u);
        u = u - f / d;
        if (std::isnan(u) || watch.Repeats(u))
            break;
    }
    return Bisect(x1, x2, x);
}

VMDCurveTable MakeCurveTable(u8 x1, u8 y1, u8 x2, u8 y2)
{
    VMDCurveTable table;
    table.parameters = CurveParameters(x1, x2);
    table.y1 = y1;
    table.y2 = y2;
    return table;
}

f32 VMDCurveTable::Entry(u32 k) const
{
    if (k + 1 >= kVMDCurveTableSize)
        return 1.0f;
    return CurveValue(CurveControl(y1), CurveControl(y2), parameters[k]);
}

f32 VMDCurveTable::Lookup(u32 index, f32 fraction) const
{
    const f32 a = Entry(index);
    if (index + 1 >= kVMDCurveTableSize)
        return a;
    const f32 b = Entry(index + 1);
    return a + (b - a) * fraction;
}

} // namespace VELMORA
