/*
 * Computes the keep flags of one channel in two ways, by a plain loop over FindKeyToKeep and by
 * ReduceChannel, with the same parameters and result type so that the two can be compared.
 */
#pragma once

#include <vector>

#include <LinearMath/btVector3.h>

#include "foundation/Types.h"
#include "motion/KeyReduction.h"

namespace VELMORA {

// The reduction loop as written out: one FindKeyToKeep walk per candidate.
inline std::vector<u8> StraightKeep(const std::vector<btVector3>& values, u32 channel, f32 e1, f32 e2)
{
    const u32 n = static_cast<u32>(values.size());
    std::vector<u8> keep(n, 0);
    if (n == 0)
        return keep;
    keep[0] = 1;
    u32 p = 0;
    for (u32 k = 1; k < n; ++k) {
        const i64 r = FindKeyToKeep(values.data(), channel, p, k, e1, e2);
        // -1 means nothing to keep yet; otherwise later candidates are walked from the kept key.
        if (r != -1) {
            keep[static_cast<std::size_t>(r)] = 1;
            p = static_cast<u32>(r);
        }
    }
    keep[n - 1] = 1;
    return keep;
}

inline std::vector<u8> FastKeep(const std::vector<btVector3>& values, u32 channel, f32 e1, f32 e2)
{
    std::vector<u8> keep(values.size(), 0);
    ReduceChannel(values.data(), static_cast<u32>(values.size()), channel, e1, e2, keep.data());
    return keep;
}

} // namespace VELMORA
