#pragma once

#include "foundation/Array.h"
#include "foundation/Types.h"

namespace VELMORA {

class MMDModel;
class VertexFaces;
class XMLConfig;
struct GlobalSettings;
struct NameEntry;

// The switches of the mesh split, from the splitMesh* settings (not 0: on).
struct SplitMeshFlags {
    bool xdef = false;
    bool xdefExtra = false;
    bool xdefExtraAlpha = false;
    bool vertexMorph = false;
    bool vertexMorphExtra = false;
    bool vertexMorphCombine = false;
    bool noShadowCasting = false;

    static SplitMeshFlags From(const GlobalSettings& settings);
};

// Divides the model's faces into mesh groups and appends one
// MeshGroupResult per group to meshGroupResults, in mesh order: the faces no
// other group took, then the SDEF/QDEF faces, then one group per set of
// related vertex morphs. Each group may be divided further by the bone-name
// rules and by shadow casting. Needs materialOfIndex.
void SplitMesh(MMDModel& model, const SplitMeshFlags& flags, const Array<NameEntry>& boneList);
// The same with the caller's answer to "which faces use vertex v".
void SplitMesh(MMDModel& model, const SplitMeshFlags& flags, const Array<NameEntry>& boneList,
               const VertexFaces& vertexFaces);

// The post-load step: when splitMeshFlag is set, logs the settings, splits,
// logs the group count, and empties the result when fewer than two groups
// came out (the model is then exported as one mesh).
void RunMeshSplit(MMDModel& model, const XMLConfig& config);

// The split sizes each group's morph flags to the morphs of its time. A
// morph appended later (the generated morph) joins every group holding one
// of its target vertices, so that the exporters never meet a morph the
// groups do not know. Runs after every pass that appends morphs.
void AddLateMorphsToMeshGroups(MMDModel& model);

} // namespace VELMORA
