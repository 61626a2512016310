#pragma once

#include <algorithm>
#include <cmath>

#include <LinearMath/btQuaternion.h>
#include <LinearMath/btTransform.h>
#include <LinearMath/btVector3.h>

#include "foundation/Types.h"
#include "model/records/PoseValue.h"

// Small conversions shared by the bone pose and the IK solver.

namespace VELMORA {

inline constexpr f32 kPoseEpsilon = 1.1920929e-7f;

inline btQuaternion ToQuaternion(const PoseValue& p)
{
    return btQuaternion(p.value[0], p.value[1], p.value[2], p.value[3]);
}

inline btVector3 ToVector(const PoseValue& p)
{
    return btVector3(p.value[0], p.value[1], p.value[2]);
}

inline bool IsExactIdentity(const btQuaternion& q)
{
    return q.x() == 0 && q.y() == 0 && q.z() == 0 && q.w() == 1;
}

inline bool IsExactZero(const btVector3& t)
{
    return t.x() == 0 && t.y() == 0 && t.z() == 0;
}

// A rotation slot holding q, flagged when q is exactly the identity.
inline PoseValue RotationValue(const btQuaternion& q)
{
    return PoseValue{{q.x(), q.y(), q.z(), q.w()}, IsExactIdentity(q) ? u8(1) : u8(0)};
}

// A translation slot holding t (w 0), flagged when t is exactly zero.
inline PoseValue TranslationValue(const btVector3& t)
{
    return PoseValue{{t.x(), t.y(), t.z(), 0}, IsExactZero(t) ? u8(1) : u8(0)};
}

// A rotation that is zero or not finite would turn every product and basis
// built from it into NaN; it is taken as the identity.
inline PoseValue UsableRotation(const PoseValue& p)
{
    if (p.identity)
        return p;
    const f32* v = p.value;
    const f32 lengthSquared = v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + v[3] * v[3];
    if (!(lengthSquared > kPoseEpsilon) || !std::isfinite(lengthSquared))
        return PoseValue::Identity();
    return p;
}

// A translation that is not finite is taken as zero.
inline PoseValue UsableTranslation(const PoseValue& p)
{
    if (p.identity)
        return p;
    const f32* v = p.value;
    if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2]))
        return PoseValue::Zero();
    return p;
}

// Sum of two translation slots, skipping flagged zeros.
inline PoseValue SumTranslations(const PoseValue& m, const PoseValue& b)
{
    if (m.identity && b.identity)
        return PoseValue::Zero();
    if (m.identity)
        return b;
    if (b.identity)
        return m;
    return PoseValue{{m.value[0] + b.value[0], m.value[1] + b.value[1], m.value[2] + b.value[2], 0}, 0};
}

inline f32 ClampUnit(f32 v)
{
    return std::clamp(v, -1.0f, 1.0f);
}

// The rotation angle of a unit quaternion, 2 acos(w).
inline f32 RotationAngle(const btQuaternion& q)
{
    return 2.0f * std::acos(ClampUnit(q.w()));
}

// The rotation axis of a unit quaternion; (1, 0, 0) when the rotation is too
// small to have one.
inline btVector3 RotationAxis(const btQuaternion& q)
{
    const f32 w = q.w();
    const f32 d = static_cast<f32>(1.0 - static_cast<f64>(w) * static_cast<f64>(w));
    if (d < 1.1920929e-6f)
        return btVector3(1, 0, 0);
    const f32 s = std::sqrt(d);
    return btVector3(q.x() / s, q.y() / s, q.z() / s);
}

// The local pose (composed rotation and translation) of a transform given
// relative to the parent.
inline void LocalPoseFrom(const btTransform& local, const btVector3& offsetFromParent, PoseValue& rotation,
                          PoseValue& translation)
{
    btQuaternion q;
    local.getBasis().getRotation(q);
    rotation = UsableRotation(RotationValue(q));
    const btVector3& o = local.getOrigin();
    translation = TranslationValue(
        btVector3(o.x() - offsetFromParent.x(), o.y() - offsetFromParent.y(), o.z() - offsetFromParent.z()));
}

} // namespace VELMORA
