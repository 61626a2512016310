#include "export/ModelXmlNames.h"

#include "model/records/MMDBone.h"

namespace VELMORA {

namespace {

template <u32 N>
StringA Lookup(const char* const (&table)[N], u64 value)
{
    return StringA(value < N && table[value] ? table[value] : "");
}

template <u32 N>
StringA LookupSigned(const char* const (&table)[N], i32 value)
{
    return value < 0 ? StringA() : Lookup(table, static_cast<u64>(value));
}

const char* const kFileTypes[] = {nullptr, "PMD", "PMX"};
const char* const kMorphTypes[] = {"Group", "Vertex", "Bone", "UV", "UVA1", "UVA2", "UVA3", "UVA4", "Material"};
const char* const kMorphCategories[] = {"Base", "EyeBrow", "Eye", "Lip", "Other"};
const char* const kItemTypes[] = {"Bone", "Morph"};
const char* const kShapes[] = {"Sphere", "Box", "Capsule"};
const char* const kBodyBones[] = {nullptr, "HipMaster", "Torso", "Torso2", "Neck"};
const char* const kArmBones[] = {nullptr, "Torso", "Shoulder", "Arm", "Elbow", "Wrist"};
const char* const kLegBones[] = {nullptr, "HipMaster", "Hip", "Knee", "Foot", "Toes"};
const char* const kHandBones[] = {nullptr, "Wrist", "Finger1", "Finger2", "Finger3"};
const char* const kHeadBones[] = {nullptr, "Neck", "Head", "Eye"};
const char* const kSphereModes[] = {"None", "Multiply", "Adding", "SubTexture"};

// Row = the engine's humanoid bone index + 1; the finger rows run side,
// finger (thumb to little), joint (proximal to distal).
const char* const kHumanBoneNames[kHumanBoneNameCount] = {
    "",
    "Hips", "LeftUpperLeg", "RightUpperLeg", "LeftLowerLeg", "RightLowerLeg", "LeftFoot", "RightFoot",
    "Spine", "Chest", "Neck", "Head", "LeftShoulder", "RightShoulder", "LeftUpperArm", "RightUpperArm",
    "LeftLowerArm", "RightLowerArm", "LeftHand", "RightHand", "LeftToes", "RightToes", "LeftEye", "RightEye",
    "Jaw",
    "Left Thumb Proximal", "Left Thumb Intermediate", "Left Thumb Distal",
    "Left Index Proximal", "Left Index Intermediate", "Left Index Distal",
    "Left Middle Proximal", "Left Middle Intermediate", "Left Middle Distal",
    "Left Ring Proximal", "Left Ring Intermediate", "Left Ring Distal",
    "Left Little Proximal", "Left Little Intermediate", "Left Little Distal",
    "Right Thumb Proximal", "Right Thumb Intermediate", "Right Thumb Distal",
    "Right Index Proximal", "Right Index Intermediate", "Right Index Distal",
    "Right Middle Proximal", "Right Middle Intermediate", "Right Middle Distal",
    "Right Ring Proximal", "Right Ring Intermediate", "Right Ring Distal",
    "Right Little Proximal", "Right Little Intermediate", "Right Little Distal",
};

} // namespace

StringA GetFileTypeName(u32 fileType) { return Lookup(kFileTypes, fileType); }
StringA GetMorphTypeName(u32 morphType) { return Lookup(kMorphTypes, morphType); }
StringA GetMorphCategoryName(u32 panel) { return Lookup(kMorphCategories, panel); }
StringA GetDisplayFrameItemTypeName(u32 type) { return Lookup(kItemTypes, type); }
StringA GetRigidBodyShapeName(u32 shape) { return Lookup(kShapes, shape); }
StringA GetBodyBoneTypeName(i32 type) { return LookupSigned(kBodyBones, type); }
StringA GetArmBoneTypeName(i32 type) { return LookupSigned(kArmBones, type); }
StringA GetLegBoneTypeName(i32 type) { return LookupSigned(kLegBones, type); }
StringA GetHandBoneTypeName(i32 type) { return LookupSigned(kHandBones, type); }
StringA GetHeadBoneTypeName(i32 type) { return LookupSigned(kHeadBones, type); }
StringA GetSphereModeName(u32 sphereMode) { return Lookup(kSphereModes, sphereMode); }

StringA GetBoneTypeName(u32 boneType)
{
    const char* name = PmdBoneTypeName(boneType);
    return StringA(name ? name : "");
}

const char* GetHumanBoneName(i32 humanType)
{
    if (humanType < 0 || static_cast<u32>(humanType) >= kHumanBoneNameCount)
        return "";
    return kHumanBoneNames[humanType];
}

} // namespace VELMORA
