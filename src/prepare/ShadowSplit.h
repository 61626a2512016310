#pragma once

#include "prepare/MeshGroup.h"

namespace VELMORA {

// Splits a group whose materials mix shadow casting and non-casting ones
// into a casting part and a non-casting part. A morph spanning both moves
// its non-casting materials to the casting part, so each morph lives on one
// mesh. False (the parts meaningless) when the materials do not mix, when a
// face falls in both parts, when a spanning morph cannot be kept in one
// part, or when a part has no distinct vertices.
bool SplitMeshByShadowCasting(const MeshTopology& mesh, const MeshGroup& group, MeshGroup& shadow,
                              MeshGroup& noShadow);

} // namespace VELMORA
