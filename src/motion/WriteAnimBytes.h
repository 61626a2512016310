#pragma once

#include "foundation/String.h"

namespace VELMORA {

class ChunkTableWriter;
class VMDMotion;
class XMLConfig;

// ".anim.bytes" (magic "ANM1") beside the motion's VMD file, whatever the
// run's output path: the motion's morph key frames as read. Bone, camera,
// light, self-shadow and IK keys are not written (the FBX carries the bone
// animation). False (logged with the path and the reason) when the file
// could not be written; a file already there then stays as it was.
bool WriteAnimBytes(const VMDMotion& motion, const XMLConfig& config);

// The file's contents without the file.
void FillAnimBytes(ChunkTableWriter& writer, const VMDMotion& motion, const XMLConfig& config);

// The motion's path without its extension, followed by ".anim.bytes".
StringW AnimBytesPath(const StringW& motionPath);

} // namespace VELMORA
