#pragma once

#include "foundation/Array.h"
#include "foundation/Types.h"

namespace VELMORA {

// One exported mesh of a split model: which materials, triangles, morphs and
// vertices belong to it (1) or not (0).
struct MeshGroupResult {
    Array<u8> materials;
    Array<u8> triangles;
    Array<u8> morphs;
    Array<u8> vertices;
};

} // namespace VELMORA
