#pragma once

#include <cmath>

#include <LinearMath/btTransform.h>

namespace VELMORA {

// Every component finite: no NaN or infinity came out of a solve or a step.
inline bool IsFinite(const btVector3& v)
{
    return std::isfinite(v.x()) && std::isfinite(v.y()) && std::isfinite(v.z());
}

inline bool IsFinite(const btTransform& t)
{
    const btMatrix3x3& b = t.getBasis();
    return IsFinite(b[0]) && IsFinite(b[1]) && IsFinite(b[2]) && IsFinite(t.getOrigin());
}

} // namespace VELMORA
