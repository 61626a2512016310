#pragma once

#include <memory>

#include "foundation/Array.h"
#include "foundation/Types.h"
#include "model/records/MeshGroupResult.h"

namespace VELMORA {

class MMDMaterial;

// Which model vertices, materials and triangles make up one exported mesh.
// Shared by the mesh, blend-shape, material and skin builds so that they all
// count control points and material slots the same way.

// The group's vertex flags, cut to the model's vertex count: a flag beyond
// the model names no vertex and must not become a control point.
Array<u8> MeshVertexFlags(const MeshGroupResult& group, u32 vertexCount);

// Per model material, its position in the mesh node's material list, or -1
// when the mesh does not use it (an empty entry, or one the group leaves
// out). Without a group every material is used. This is the one mapping the
// triangles' material indices and the material build both follow.
Array<i32> MeshMaterialSlots(const MeshGroupResult* group, const Array<std::shared_ptr<MMDMaterial>>& materials);

// The material of triangle t: the drawing material of its first index entry
// (materialOfIndex), -1 when none covers it.
i32 TriangleMaterial(const Array<i32>& materialOfIndex, u32 t);

} // namespace VELMORA
