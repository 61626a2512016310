#pragma once

#include "foundation/String.h"
#include "foundation/Types.h"

namespace VELMORA {

// The texts the model description writes for coded values. A value outside
// a table gives the empty text.
StringA GetFileTypeName(u32 fileType);            // 1 "PMD", 2 "PMX"
StringA GetMorphTypeName(u32 morphType);          // "Group" .. "Material"
StringA GetMorphCategoryName(u32 panel);          // "Base" .. "Other"
StringA GetDisplayFrameItemTypeName(u32 type);    // "Bone", "Morph"
StringA GetRigidBodyShapeName(u32 shape);         // "Sphere", "Box", "Capsule"
StringA GetBoneTypeName(u32 boneType);            // PMD bone types
StringA GetBodyBoneTypeName(i32 type);
StringA GetArmBoneTypeName(i32 type);
StringA GetLegBoneTypeName(i32 type);
StringA GetHandBoneTypeName(i32 type);
StringA GetHeadBoneTypeName(i32 type);
StringA GetSphereModeName(u32 sphereMode);        // "None" .. "SubTexture"

// The humanoid bone name of a humanType, in the game engine's humanoid
// order ("Hips" is 1); the empty text for 0 and for anything outside the
// 55 rows.
const char* GetHumanBoneName(i32 humanType);
inline constexpr u32 kHumanBoneNameCount = 55;

} // namespace VELMORA
