#pragma once

#include "foundation/Types.h"

namespace VELMORA {

class ChunkTableWriter;
class MMDBone;
class MMDModel;
class XMLConfig;

// ".model.bytes" (magic "MDL1"): the model's materials, bones with the
// generated bones, IK chains, morphs, display frames, rigid bodies and
// joints, in the PMD/PMX files' own frame, beside the output path. Runs
// after the export names and the FBX skeleton. False (logged with the path
// and the reason) when the file could not be written; a file already there
// then stays as it was.
bool WriteModelBytes(const MMDModel& model, const XMLConfig& config);

// ".extra.bytes" (magic "EXT1"): one record per vertex.
bool WriteExtraBytes(const MMDModel& model, const XMLConfig& config);

// The writers' contents without the file, for tests and for the two
// functions above.
void FillModelBytes(ChunkTableWriter& writer, const MMDModel& model, const XMLConfig& config);
void FillExtraBytes(ChunkTableWriter& writer, const MMDModel& model, const XMLConfig& config);

// One "BONE" record of a generated bone with its flag word; pmdBoneType is
// written for PMD models only.
void WriteGeneratedBoneRecord(ChunkTableWriter& writer, const MMDModel& model, const MMDBone& bone, u32 flagWord,
                              i32 pmdBoneType);

} // namespace VELMORA
