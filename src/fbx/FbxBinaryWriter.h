#pragma once

#include "fbx/FbxOutput.h"
#include "fbx/FbxRecord.h"

namespace VELMORA {

// Writes `document` (a nameless root whose children are the top-level
// records) as a binary FBX 7400 file: header, records with absolute end
// offsets and null records, the closing null record and the SDK footer.
// Arrays whose raw size exceeds 128 bytes are zlib-compressed. False when
// the output failed or the file would pass 4 GiB (7400 offsets are 32 bits).
bool WriteFbxBinary(const FbxRecord& document, FbxOutput& out);

} // namespace VELMORA
