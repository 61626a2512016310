#pragma once

#include "foundation/ByteStream.h"
#include "foundation/Types.h"

namespace VELMORA {

class MMDModel;
class XMLConfig;

// Steps shared by the PMD and PMX readers.

// True when `count` records of at least `leastSize` bytes each can still be
// in the stream; otherwise one log line naming `what`, the stream failed.
// The product is formed in 64 bits.
bool RecordsFit(ByteStream& stream, u32 count, u64 leastSize, const char* what);

// Logs every triangle index at or beyond the vertex count, with its slot,
// and replaces it by 0. `pmxWording` picks the PMX form of the line.
// Without vertices no index can be made valid: false (nothing changed).
bool CheckTriangleIndices(MMDModel& model, bool pmxWording);

// Turns every vertex bone index that names no bone into -1, with one log
// line for the model.
void CheckVertexBoneIndices(MMDModel& model);

// The per-model bone passes once every bone record is read: references and
// loops, evaluation order (PMX: sorted, with its IK chains collected),
// offsets and weights, then the humanoid classification.
void RunBonePasses(MMDModel& model, bool pmx);

// The reference checks that need every section (morph elements, display
// frame items); marks the model as read whole.
void FinishModel(MMDModel& model);

} // namespace VELMORA
