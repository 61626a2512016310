#pragma once

#include "foundation/Array.h"
#include "foundation/Types.h"
#include "prepare/MeshGroup.h"

namespace VELMORA {

class MMDBone;
struct NameEntry;

// True when the bone's name matches one non-empty ';'-separated pattern of
// the entry's name (wildcards '*' and '?'); an empty entry matches nothing.
bool MatchSplitMeshBone(const MMDBone& bone, const NameEntry& entry);

// One flag per bone of the model: the bones that weight a vertex of the
// group (a slot with a bone and a non-zero weight percent).
void CollectUsedBones(const MeshTopology& mesh, const MeshGroup& group, Array<u8>& used);

// Splits `group` by the bone-name rules, one part per entry that selects
// vertices, in list order, after the rest (the faces no entry took). True
// when the group is split; `parts` then holds the new groups.
bool SplitMeshByBoneName(const MeshTopology& mesh, const MeshGroup& group, const Array<NameEntry>& list,
                         MeshGroupList& parts);

} // namespace VELMORA
