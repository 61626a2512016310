#pragma once

#include <memory>

#include "fbx/FbxOutput.h"
#include "fbx/FbxRecord.h"
#include "fbx/FbxRecordWriter.h"

namespace VELMORA {

// An ASCII FBX 7.4 file in the SDK's layout: the "; FBX 7.4.0 project file"
// line first, one tab per level, arrays as "Name: *N {" / "a: ..." / "} ",
// numbers in their shortest round-trip form. Binary-only records are left
// out. Finish fails when the output failed. The header is written at once.
std::unique_ptr<FbxRecordWriter> MakeFbxAsciiWriter(FbxOutput& out);

// Writes `document` (a nameless root whose children are the top-level
// records) whole.
bool WriteFbxAscii(const FbxRecord& document, FbxOutput& out);

} // namespace VELMORA
