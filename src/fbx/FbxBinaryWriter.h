#pragma once

#include <memory>

#include "fbx/FbxOutput.h"
#include "fbx/FbxRecord.h"
#include "fbx/FbxRecordWriter.h"

namespace VELMORA {

// A binary FBX 7400 file: header, records with absolute end offsets and
// null records, the closing null record and the SDK footer. Arrays whose
// raw size exceeds 128 bytes are zlib-compressed. Finish fails when the
// output failed or the file would pass 4 GiB (7400 offsets are 32 bits).
// The header is written at once.
std::unique_ptr<FbxRecordWriter> MakeFbxBinaryWriter(FbxOutput& out);

// Writes `document` (a nameless root whose children are the top-level
// records) whole.
bool WriteFbxBinary(const FbxRecord& document, FbxOutput& out);

} // namespace VELMORA
