#pragma once

#include "foundation/Types.h"

namespace VELMORA {

// How one vertex is bound to bones.
struct VertexSkin {
    enum Kind : u32 { kBDEF1 = 0, kBDEF2 = 1, kBDEF4 = 2, kSDEF = 3, kQDEF = 4 };

    i32 boneIndices[4] = {-1, -1, -1, -1}; // into MMDModel::bones; -1 is none
    u8 weightPercents[4] = {0, 0, 0, 0};   // whole percents of the weights
    f32 weights[4] = {0, 0, 0, 0};
    u32 boneTransform = kBDEF1;
    f32 sdefC[3] = {0, 0, 0};  // z mirrored; 0 unless SDEF
    f32 sdefR0[3] = {0, 0, 0};
    f32 sdefR1[3] = {0, 0, 0};
    f32 edgeScale = 0;
    u8 noEdge = 0;
};

} // namespace VELMORA
