/*
 * Smooths a bone's physics-driven pose by blending it with the pose of the step before.
 * ApplyAntiJitter keeps the last two unblended poses in the bone's history, and ResetAntiJitter
 * feeds that history from the bone's current world pose instead. Bones without an owner or parent
 * are left alone.
 */
#include "model/records/MMDBone.h"

#include "model/records/MMDModel.h"
#include "model/pose/PoseMath.h"

namespace VELMORA {

btTransform BlendTransform(const btTransform& a, const btTransform& b, f32 t)
{
    const f32 s = 1.0f - t;
    const btMatrix3x3& ba = a.getBasis();
    const btMatrix3x3& bb = b.getBasis();
    btVector3 x = ba.getColumn(0) * t + bb.getColumn(0) * s;
    btVector3 z = ba.getColumn(2) * t + bb.getColumn(2) * s;
    const f32 xLength = x.length();
    const f32 zLength = z.length();
    // Nearly opposite axes cancel out in the sum and cannot be normalised, so a is returned whole.
    if (xLength < 0.01f || zLength < 0.01f)
        return a;
    x /= xLength;
    z /= zLength;
    btVector3 y = z.cross(x);
    const f32 yLength = y.length();
    if (yLength < 0.01f)
        return a;
    y /= yLength;
    // The blended x and z need not be perpendicular; taking z again from x and y makes the basis
    // orthonormal.
    z = x.cross(y);
    const btMatrix3x3 basis(x.x(), y.x(), z.x(), //
                            x.y(), y.y(), z.y(), //
                            x.z(), y.z(), z.z());
    return btTransform(basis, a.getOrigin() * t + b.getOrigin() * s);
}

void MMDBone::ApplyAntiJitter(const btTransform& physicsPose, u8 onKinematic)
{
    if (!owner || !parent)
        return;
    AntiJitterHistory& history = MakeAntiJitter();
    if (!history.antiJitterValid) {
        history.antiJitterValid = 1;
        history.antiJitterTransform = physicsPose;
        return;
    }
    // The entry it replaces stays as the second-last history.
    history.antiJitterPreviousTransform = history.antiJitterTransform;
    history.antiJitterPreviousValid = 1;
    const f32 rate = static_cast<f32>(onKinematic ? owner->physicsSettings.rigidBodyAntiJitterRateOnKinematic
                                                  : owner->physicsSettings.rigidBodyAntiJitterRate);
    if (rate <= 0) {
        history.antiJitterTransform = physicsPose;
        return;
    }
    // The new pose weighs f, at least a half.
    f32 f = 1.0f - rate * 0.5f;
    // A rate of 0.4 gives f = 0.8; a rate of 1 or more ends at 0.5. The negated test also catches
    // NaN.
    if (!(f > 0.5f))
        f = 0.5f;
    const btTransform blended = BlendTransform(physicsPose, history.antiJitterTransform, f);
    // Stores the raw pose, not the blend, so the lag does not build up over steps.
    history.antiJitterTransform = physicsPose;
    SetWorldTransform(blended);
}

void MMDBone::ResetAntiJitter()
{
    if (!owner || !parent)
        return;
    AntiJitterHistory& history = MakeAntiJitter();
    history.antiJitterPreviousTransform = history.antiJitterTransform;
    history.antiJitterPreviousValid = history.antiJitterValid;
    history.antiJitterTransform = GetWorldTransform();
    history.antiJitterValid = 1;
}

} // namespace VELMORA
