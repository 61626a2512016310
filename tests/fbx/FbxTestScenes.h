#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fbx/Fbx.h"
#include "support/FbxDoc.h"
#include "support/ScratchFolder.h"

namespace VELMORA {

// Small scenes built through the layer's own operations, the way the
// converter builds its scene.

// Node "U_Char" under the root, carrying mesh "U_CharMesh": five control
// points, a quad (material 0) and a triangle (material 1), every layer
// element (material by polygon, UV by corner with indices, normal, tangent,
// binormal and colour by control point), and two Phong materials "Red" and
// "Blue" in that order.
struct MeshScene {
    FbxNode* node = nullptr;
    FbxMesh* mesh = nullptr;
    FbxSurfacePhong* red = nullptr;
    FbxSurfacePhong* blue = nullptr;
};
MeshScene BuildMeshScene(FbxScene* scene);

// A two-bone skeleton (root "Hips" at (0,1,0), limb "Spine" one unit above
// it) skinning the mesh of BuildMeshScene: one cluster per bone, weights on
// control points 0-2 (Hips) and 2-4 (Spine).
struct SkinScene {
    MeshScene mesh;
    FbxNode* hips = nullptr;
    FbxNode* spine = nullptr;
    FbxSkin* skin = nullptr;
    FbxCluster* hipsCluster = nullptr;
    FbxCluster* spineCluster = nullptr;
};
SkinScene BuildSkinScene(FbxScene* scene);
SkinScene AddSkin(FbxScene* scene, const MeshScene& mesh);

// BuildMeshScene plus blend shape "MorphBlends" with channels "Smile"
// (moves control point 1 by (0, 0.5, 0)) and "Blink" (moves points 3 and 4
// by (0.25, 0, 0)).
struct BlendShapeScene {
    MeshScene mesh;
    FbxBlendShape* blendShape = nullptr;
    FbxBlendShapeChannel* smile = nullptr;
    FbxBlendShapeChannel* blink = nullptr;
};
BlendShapeScene BuildBlendShapeScene(FbxScene* scene);
BlendShapeScene AddBlendShape(FbxScene* scene, const MeshScene& mesh);

// BuildMeshScene plus texture "body" (file "tex\body.png") on Red's
// diffuse channel and sphere map "sphere" (additive) on its reflection.
struct TextureScene {
    MeshScene mesh;
    FbxFileTexture* body = nullptr;
    FbxFileTexture* sphere = nullptr;
};
TextureScene BuildTextureScene(FbxScene* scene);
TextureScene AddTextures(FbxScene* scene, const MeshScene& mesh);

// BuildSkinScene plus two stacks: "walk_vmd" with 4 linear keys per channel
// on the bones' translation and rotation (times k/30 s), and "Null" with one
// constant key at 0 on Hips' translation Z.
struct AnimationScene {
    SkinScene skin;
    FbxAnimStack* walk = nullptr;
    FbxAnimStack* null = nullptr;
};
AnimationScene BuildAnimationScene(FbxScene* scene);
AnimationScene AddAnimation(FbxScene* scene, const SkinScene& skin);

// Everything above in one scene.
void BuildFullScene(FbxScene* scene);

// Writes the scene with a writer of the registry into `path`; true when the
// export succeeded.
bool ExportScene(FbxManager* manager, FbxScene* scene, const std::string& path, int writer);

// The scene written by writer `writer` and read back; fails the test on a
// failed export or a file the strict reader refuses.
struct WrittenScene {
    std::string bytes;
    FbxDocument doc;
};
::testing::AssertionResult WriteAndRead(FbxManager* manager, FbxScene* scene, int writer, WrittenScene& out);

// The object record with this id, or null.
const FbxDocNode* ObjectById(const FbxDocument& doc, i64 id);
// The object records of one kind ("Model") whose object name is `name`.
std::vector<const FbxDocNode*> ObjectsNamed(const FbxDocument& doc, const std::string& recordName,
                                            const std::string& name);
// The single such record; null (and a test failure) unless exactly one.
const FbxDocNode* OnlyObjectNamed(const FbxDocument& doc, const std::string& recordName, const std::string& name);

} // namespace VELMORA
