#pragma once

#include "config/SettingsTable.h"
#include "config/XMLReader.h"
#include "foundation/String.h"
#include "foundation/Types.h"

namespace VELMORA {

// The `globalSettings` section: every scalar setting of the conversion.
// Member names are the element names of the configuration files. A key is
// unset while it holds its marker (i32 -1, f64 negative, the three scales
// 0.0, wstr empty); Validate gives every unset key its default.
struct GlobalSettings {
    f64 vertexScale;
    f64 vertexScaleByHeight;
    f64 importScale;
    i32 enableIK;
    i32 ikLoopMinIterations;
    i32 keepIKTargetBoneFlag;
    i32 forceIKResetBoneFlag;
    i32 enableIKFixedAxisFlag;
    i32 enableIKSecondPassFlag;
    f64 secondPassLimitAngle;
    i32 enableIKInnerLockFlag;
    i32 enableIKInnerLockKneeFlag;
    f64 innerLockKneeClamp;
    f64 innerLockKneeRatioU;
    f64 innerLockKneeRatioL;
    f64 innerLockKneeScale;
    i32 enableIKMuscleFlag;
    i32 enableIKMuscleHipFlag;
    i32 enableIKMuscleFootFlag;
    f64 muscleHipUpperXAngle;
    f64 muscleHipLowerXAngle;
    f64 muscleHipInnerYAngle;
    f64 muscleHipOuterYAngle;
    f64 muscleHipInnerZAngle;
    f64 muscleHipOuterZAngle;
    f64 muscleFootUpperXAngle;
    f64 muscleFootLowerXAngle;
    f64 muscleFootInnerYAngle;
    f64 muscleFootOuterYAngle;
    f64 muscleFootInnerZAngle;
    f64 muscleFootOuterZAngle;
    i32 createSkeletonFlag;
    i32 parseHierarchyFlag;
    i32 debugAnimBeginFrame;
    i32 debugAnimEndFrame;
    i32 boneRenameFlag;
    i32 prefixBoneRenameFlag;
    i32 prefixBoneNoNameFlag;
    i32 prefixNullBoneNameFlag;
    i32 morphRenameFlag;
    i32 prefixMorphNoNameFlag;
    i32 materialRenameFlag;
    i32 prefixMaterialNoNameFlag;
    i32 escapeMaterialNameFlag;
    i32 addMotionNameExtFlag;
    i32 addMotionNameExtAsLegacyFlag;
    i32 nullBoneFlag;
    i32 nullBoneAnimationFlag;
    i32 centerBoneFlag;
    i32 masterBoneFlag;
    i32 grooveBoneFlag;
    i32 dummyCharBoneFlag;
    i32 fixedAxisFlag;
    i32 localAxisFlag;
    i32 boneMorphFlag;
    i32 bone4HumanoidFlag;
    i32 bodyBone4Humanoid;
    i32 armBone4Humanoid;
    i32 handBone4Humanoid;
    i32 handBone4HumanoidModThumb0;
    i32 legBone4Humanoid;
    i32 headBone4Humanoid;
    i32 blendShapesFlag;
    i32 splitMeshFlag;
    i32 splitMeshVertexMorphFlag;
    i32 splitMeshVertexMorphExtraFlag;
    i32 splitMeshVertexMorphCombineFlag;
    i32 splitMeshXDEFFlag;
    i32 splitMeshXDEFExtraFlag;
    i32 splitMeshXDEFExtraAlphaFlag;
    i32 splitMeshNoShadowCastingFlag;
    f64 sameVertexLength;
    i32 edgeStretchEnabled;
    f64 sameVertexLengthEdgeStretch;
    i32 supportVMDIKDisabled;
    i32 supportVMDPhysicsDisabled;
    i32 animBlendShapesFlag;
    i32 animKeyReductionFlag;
    i32 animNullAnimationFlag;
    i32 animRootTransformFlag;
    i32 animAwakeWaitingTime;
    i32 morphOppaiFlag;
    i32 morphOppaiTanimaMethod;
    f64 morphOppaiPower;
    f64 morphOppaiCenter;
    f64 morphOppaiRaidus; // the files spell it this way
    StringW morphOppaiBoneName1;
    StringW morphOppaiBoneName2;
    f64 animKeyTranslationEpsilon1;
    f64 animKeyTranslationEpsilon2;
    f64 animKeyRotationEpsilon1;
    f64 animKeyRotationEpsilon2;
    i32 rotationOrderToZXY;
    i32 enableFBXTexture;
    StringW exportFBXFormat;

    // Every key unset.
    GlobalSettings();

    // Every unset key takes its default; vertexScaleByHeight stays 0.0 and
    // exportFBXFormat stays empty, since those have none.
    void Validate();
    // Validates this record, then copies every key that `other` set.
    void Merge(const GlobalSettings& other);
    // Reads the `globalSettings` element at which the reader stands: false
    // (nothing consumed) for another element or when the document ends
    // inside it; true at its end tag.
    bool Parse(XMLReader& reader);
    // "<globalSettings>", one line per key, "</globalSettings>".
    void Print() const;

    void SetDefaultOppaiBoneName1();
    void SetDefaultOppaiBoneName2();

    // The keys in record order.
    static SettingTable<GlobalSettings> Keys();
};

} // namespace VELMORA
