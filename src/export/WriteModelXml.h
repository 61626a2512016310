#pragma once

#include "foundation/String.h"
#include "foundation/Types.h"

namespace VELMORA {

class MMDBone;
class MMDModel;
class XMLConfig;
class XmlWriter;

// The model description: header data and scales, textures, materials, bones
// with their humanoid types and the generated bones, IK chains, morphs,
// display frames, rigid bodies and joints, with the export names the FBX
// scene uses, written to the output path with ".xml" in place of its
// extension. Runs after the export names and the FBX skeleton, whose
// fields it writes. False (logged with the path and the reason) when the
// file could not be written; a file already there then stays as it was.
bool WriteModelXml(const MMDModel& model, const XMLConfig& config);

// The whole document, as WriteModelXml writes it.
StringA BuildModelXml(const MMDModel& model, const XMLConfig& config);

// The Bone element of one generated bone (root, character or thumb base)
// with its flag word; pmdBoneType is written for PMD models only.
void WriteExtraBoneXml(XmlWriter& writer, const MMDModel& model, const MMDBone& bone, u32 flagWord,
                       i32 pmdBoneType);

} // namespace VELMORA
