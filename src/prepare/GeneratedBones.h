#pragma once

namespace VELMORA {

class MMDModel;
class XMLConfig;

// The bones the export adds to the file's bones. They live in the model's
// slots (rootBone, charBone, leftThumb0MBone, rightThumb0MBone), never in
// its bone lists; the skeleton export places them.

// True when the model's root bone was made by the import (no file index).
bool HasGeneratedRoot(const MMDModel& model);

// Names and numbers the generated root: first in the evaluation order, the
// first number after the file bones.
void NameGeneratedRoot(MMDModel& model, const XMLConfig& config);

// The character bone under the root, when dummyCharBoneFlag asks for it.
void MakeCharBone(MMDModel& model, const XMLConfig& config);

// The humanoid rig wants three joints per thumb, and MMD models give only
// two: a base joint between the wrist and the first thumb joint, per side,
// when handBone4Humanoid asks for it and the model lacks one.
void MakeThumbBones(MMDModel& model, const XMLConfig& config);

} // namespace VELMORA
