#pragma once

#include "fbx/FbxOutput.h"
#include "fbx/FbxRecord.h"

namespace VELMORA {

// Writes `document` as an ASCII FBX 7.4 file in the SDK's layout: the
// "; FBX 7.4.0 project file" line first, one tab per level, arrays as
// "Name: *N {" / "a: ..." / "} ", numbers in their shortest round-trip form.
// Binary-only records are left out. False when the output failed.
bool WriteFbxAscii(const FbxRecord& document, FbxOutput& out);

} // namespace VELMORA
