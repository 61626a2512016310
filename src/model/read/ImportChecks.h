#pragma once

#include "foundation/Array.h"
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

// For a PMX record reader that returned false: when the file ended inside
// the record, logs the line of every other short read. Always false.
bool PmxRecordFailed(const ByteStream& stream);

// Logs every triangle index at or beyond the vertex count, with its slot,
// and leaves out each complete triangle that holds one: clamped, it would
// draw a spike to vertex 0. The slots of an incomplete last triangle draw
// nothing and are clamped to 0. `removed` receives the slot (as read) of
// every index left out, ascending, for ShortenMaterialRuns; `pmxWording`
// picks the PMX form of the log line. Without
// vertices no index can be valid: false (nothing changed).
bool DropBrokenTriangles(MMDModel& model, bool pmxWording, Array<u32>& removed);

// Materials draw consecutive runs of the indices: each run loses the slots
// of `removed` that it held, so the runs still cover the triangles they
// drew. Call once the materials are read.
void ShortenMaterialRuns(MMDModel& model, const Array<u32>& removed);

// Turns every vertex bone index that names no bone into -1, with one log
// line for the model, and puts the weight of such a vertex back on the bones
// that exist: its weights on no bone become 0 and the rest are scaled to sum
// to 1. A vertex left with no weighted bone is bound wholly to bone 0.
void CheckVertexBoneIndices(MMDModel& model);

// The per-model bone passes once every bone record is read: references and
// loops, evaluation order (PMX: sorted, with its IK chains collected),
// offsets and weights, then the humanoid classification.
void RunBonePasses(MMDModel& model, bool pmx);

// The reference checks that need every section (morph elements, display
// frame items); marks the model as read whole.
void FinishModel(MMDModel& model);

} // namespace VELMORA
