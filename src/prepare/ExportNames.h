#pragma once

#include "foundation/String.h"
#include "foundation/Types.h"

namespace VELMORA {

class MMDBone;
class MMDModel;
class XMLConfig;
struct NameReading;

// Export names: the narrow names the FBX scene, the model description and
// the side files use for bones, morphs and materials, the bones' export
// numbers and node names, and the generated bones of the humanoid skeleton.
// The entry runs PrepareMorphNames, PrepareMaterialNames and
// PrepareBoneNames, in this order, once, before any export.

// translatedName of every morph; blendShapeName of every vertex morph, numbered
// without the PMD base skin. Blend-shape names are distinct in the model: a
// name already taken gets "_2", "_3", ... (logged), and so does the morph's
// translatedName when it is that name.
void PrepareMorphNames(MMDModel& model, const XMLConfig& config);
// translatedName and materialName of every material.
void PrepareMaterialNames(MMDModel& model, const XMLConfig& config);
// translatedName, exportBoneID, sortedBoneID and skeletonName of the file
// bones and the generated root; makes charBone and the two thumb base bones
// when the configuration asks for them.
void PrepareBoneNames(MMDModel& model, const XMLConfig& config);

// A bone name through renameList, else through the analysis library (or as
// UTF-8), with "IK_" or "joint_" in front when prefixBoneRenameFlag is set.
// `reading` carries the once-per-kind warning of unusable library readings;
// without one, each unusable reading is reported.
StringA RomanizeBoneName(const StringW& name, const XMLConfig& config, NameReading* reading = nullptr);
// A morph name through morphRenameList, else through the library (or as
// UTF-8); a leading ASCII lower-case letter becomes upper case.
StringA RomanizeMorphName(const StringW& name, const XMLConfig& config, NameReading* reading = nullptr);

// skeletonName = ["<exportBoneID>."]["!" for an unweighted bone]translatedName,
// as prefixBoneNoNameFlag and prefixNullBoneNameFlag ask.
void FinalizeBoneNodeName(MMDBone& bone, const XMLConfig& config);
// "joint_" + name when prefixBoneRenameFlag is set.
StringA AddJointPrefix(const XMLConfig& config, const StringA& name);
// TAB and \ / : * ? " < > | become '_', and so does a final '.'; every other
// byte is kept, UTF-8 sequences included.
StringA EscapeMaterialName(const StringA& name);
// Moves every file bone and generated thumb bone whose sortedBoneID is `n`
// or more one place later, to make room at `n`.
void ShiftSortedBoneIds(MMDModel& model, i32 n);
void SetBoneTranslatedName(MMDBone& bone, const StringA& name);
void SetBoneNodeName(MMDBone& bone, const StringA& name);

} // namespace VELMORA
