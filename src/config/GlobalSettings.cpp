/*
 * Holds the table of global settings with their defaults and gives the record its operations.
 * Construction, validation, merging, reading and the dump all pass the same table to the shared
 * templates, so a key listed here takes part in each of them. A new record holds only unset
 * markers; parsing fills in what a file gives, and validation then turns leftover markers into
 * defaults. That order matters, because a merge tells given values from absent ones by the
 * markers.
 */
#include "config/GlobalSettings.h"

namespace VELMORA {
namespace {

// Shared by the table and the setter at the end, so the default a missing key takes and the one
// set on demand stay the same.
constexpr const char16_t* kDefaultOppaiBoneName1 = u"上半身";
constexpr const char16_t* kDefaultOppaiBoneName2 = u"首";

using G = GlobalSettings;

// The element name is the member's own name, so the two cannot differ.
#define INT_KEY(member, value) IntSetting(#member, &G::member, value)
// Zero is a given value here and a negative one is not: muscleFootUpperXAngle 0 is kept, while -5
// becomes 70.0 on validation.
#define REAL_KEY(member, value) RealSetting(#member, &G::member, value)
// For scales the marker is 0.0 itself, so a negative scale counts as given. vertexScaleByHeight
// has 0.0 as its default too and therefore still reads as unset after validation.
#define SCALE_KEY(member, value) RealSetting(#member, &G::member, value, UnsetRule::kZero)
#define TEXT_KEY(member, value) TextSetting(#member, &G::member, value)

constexpr SettingKey<GlobalSettings> kKeys[] = {
    SCALE_KEY(vertexScale, 8.0),
    SCALE_KEY(vertexScaleByHeight, 0.0),
    SCALE_KEY(importScale, 0.01),
    INT_KEY(enableIK, 1),
    INT_KEY(ikLoopMinIterations, 8),
    INT_KEY(keepIKTargetBoneFlag, 0),
    INT_KEY(forceIKResetBoneFlag, 0),
    INT_KEY(enableIKFixedAxisFlag, 1),
    INT_KEY(enableIKSecondPassFlag, 0),
    REAL_KEY(secondPassLimitAngle, 20.0),
    INT_KEY(enableIKInnerLockFlag, 0),
    INT_KEY(enableIKInnerLockKneeFlag, 1),
    REAL_KEY(innerLockKneeClamp, 0.0625),
    REAL_KEY(innerLockKneeRatioU, 0.1),
    REAL_KEY(innerLockKneeRatioL, 0.4),
    REAL_KEY(innerLockKneeScale, 8.0),
    INT_KEY(enableIKMuscleFlag, 0),
    INT_KEY(enableIKMuscleHipFlag, 1),
    INT_KEY(enableIKMuscleFootFlag, 1),
    REAL_KEY(muscleHipUpperXAngle, 176.0),
    REAL_KEY(muscleHipLowerXAngle, 86.0),
    REAL_KEY(muscleHipInnerYAngle, 45.0),
    REAL_KEY(muscleHipOuterYAngle, 90.0),
    REAL_KEY(muscleHipInnerZAngle, 30.0),
    REAL_KEY(muscleHipOuterZAngle, 90.0),
    REAL_KEY(muscleFootUpperXAngle, 70.0),
    REAL_KEY(muscleFootLowerXAngle, 90.0),
    REAL_KEY(muscleFootInnerYAngle, 25.0),
    REAL_KEY(muscleFootOuterYAngle, 25.0),
    REAL_KEY(muscleFootInnerZAngle, 12.5),
    REAL_KEY(muscleFootOuterZAngle, 0.0),
    INT_KEY(createSkeletonFlag, 1),
    INT_KEY(parseHierarchyFlag, 0),
    INT_KEY(debugAnimBeginFrame, 0),
    INT_KEY(debugAnimEndFrame, 0),
    INT_KEY(boneRenameFlag, 1),
    INT_KEY(prefixBoneRenameFlag, 1),
    INT_KEY(prefixBoneNoNameFlag, 1),
    INT_KEY(prefixNullBoneNameFlag, 1),
    INT_KEY(morphRenameFlag, 0),
    INT_KEY(prefixMorphNoNameFlag, 0),
    INT_KEY(materialRenameFlag, 1),
    INT_KEY(prefixMaterialNoNameFlag, 1),
    INT_KEY(escapeMaterialNameFlag, 1),
    INT_KEY(addMotionNameExtFlag, 1),
    INT_KEY(addMotionNameExtAsLegacyFlag, 0),
    INT_KEY(nullBoneFlag, 1),
    INT_KEY(nullBoneAnimationFlag, 1),
    INT_KEY(centerBoneFlag, 1),
    INT_KEY(masterBoneFlag, 0),
    INT_KEY(grooveBoneFlag, 0),
    INT_KEY(dummyCharBoneFlag, 0),
    INT_KEY(fixedAxisFlag, 1),
    INT_KEY(localAxisFlag, 0),
    INT_KEY(boneMorphFlag, 1),
    INT_KEY(bone4HumanoidFlag, 1),
    INT_KEY(bodyBone4Humanoid, 1),
    INT_KEY(armBone4Humanoid, 1),
    INT_KEY(handBone4Humanoid, 1),
    INT_KEY(handBone4HumanoidModThumb0, 1),
    INT_KEY(legBone4Humanoid, 1),
    INT_KEY(headBone4Humanoid, 1),
    INT_KEY(blendShapesFlag, 1),
    INT_KEY(splitMeshFlag, 1),
    INT_KEY(splitMeshVertexMorphFlag, 1),
    INT_KEY(splitMeshVertexMorphExtraFlag, 1),
    INT_KEY(splitMeshVertexMorphCombineFlag, 1),
    INT_KEY(splitMeshXDEFFlag, 0),
    INT_KEY(splitMeshXDEFExtraFlag, 0),
    INT_KEY(splitMeshXDEFExtraAlphaFlag, 0),
    INT_KEY(splitMeshNoShadowCastingFlag, 1),
    REAL_KEY(sameVertexLength, 0.0),
    INT_KEY(edgeStretchEnabled, 0),
    REAL_KEY(sameVertexLengthEdgeStretch, 0.0001),
    INT_KEY(supportVMDIKDisabled, 1),
    INT_KEY(supportVMDPhysicsDisabled, 1),
    INT_KEY(animBlendShapesFlag, 0),
    INT_KEY(animKeyReductionFlag, 1),
    INT_KEY(animNullAnimationFlag, 0),
    INT_KEY(animRootTransformFlag, 0),
    INT_KEY(animAwakeWaitingTime, 3),
    INT_KEY(morphOppaiFlag, 0),
    INT_KEY(morphOppaiTanimaMethod, 0),
    REAL_KEY(morphOppaiPower, 0.5),
    REAL_KEY(morphOppaiCenter, 0.6),
    REAL_KEY(morphOppaiRaidus, 1.0),
    TEXT_KEY(morphOppaiBoneName1, kDefaultOppaiBoneName1),
    TEXT_KEY(morphOppaiBoneName2, kDefaultOppaiBoneName2),
    REAL_KEY(animKeyTranslationEpsilon1, 0.002),
    REAL_KEY(animKeyTranslationEpsilon2, 0.003),
    REAL_KEY(animKeyRotationEpsilon1, 0.02),
    REAL_KEY(animKeyRotationEpsilon2, 0.03),
    INT_KEY(rotationOrderToZXY, 1),
    INT_KEY(enableFBXTexture, 0),
    TEXT_KEY(exportFBXFormat, nullptr),
};

#undef INT_KEY
#undef REAL_KEY
#undef SCALE_KEY
#undef TEXT_KEY

// Catches a row added or dropped by accident. It does not compare the table with the struct: a
// number member without a row would be left uninitialised by the constructor.
static_assert(sizeof kKeys / sizeof kKeys[0] == 95);

// Below 1 the warm-up is off. IK iterations are taken unsigned (a negative count would be billions), and
// each second of warm-up is 30 physics steps before every motion.
constexpr SettingRange<GlobalSettings> kRanges[] = {
    IntRange("ikLoopMinIterations", &GlobalSettings::ikLoopMinIterations, 0, 1000),
    IntRange("animAwakeWaitingTime", &GlobalSettings::animAwakeWaitingTime, INT32_MIN, 60),
};

} // namespace

SettingTable<GlobalSettings> GlobalSettings::Keys() { return kKeys; }

GlobalSettings::GlobalSettings() { UnsetSettings(*this, Keys()); }

// Defaults must come before the clamp. An unset ikLoopMinIterations holds -1, which becomes 8;
// clamped first, it would turn into 0 with a warning. A given -5 counts as set and does end as 0.
void GlobalSettings::Validate()
{
    ValidateSettings(*this, Keys());
    // The template argument is spelled out because an array does not deduce to a span parameter.
    ClampSettings<GlobalSettings>(*this, kRanges);
}

// The other record must come in unvalidated. If this one has enableIK 0 and the other leaves it at
// -1, 0 survives; validated, the other would hold 1 and overwrite it.
void GlobalSettings::Merge(const GlobalSettings& other)
{
    Validate();
    // Copied values are not clamped here, so the merged record needs another Validate before use.
    OverlaySettings(*this, other, Keys());
}

// No note list is passed, since no key in this table uses the two rules for which notes are taken.
bool GlobalSettings::Parse(XMLReader& reader) { return ParseSettings(*this, Keys(), "globalSettings", reader); }

// The width must exceed the longest name, as nothing else separates name and value:
// splitMeshVertexMorphCombineFlag has 31 characters, which leaves one blank.
void GlobalSettings::Print() const { PrintSettings(*this, Keys(), "globalSettings", 32); }

// Replaces the current name even when a file gave one.
void GlobalSettings::SetDefaultOppaiBoneName1() { morphOppaiBoneName1 = StringW(kDefaultOppaiBoneName1); }

void GlobalSettings::SetDefaultOppaiBoneName2() { morphOppaiBoneName2 = StringW(kDefaultOppaiBoneName2); }

} // namespace VELMORA
