#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "export/VertexRemap.h"
#include "foundation/Array.h"
#include "foundation/Types.h"

namespace VELMORA {

class FbxFileTexture;
class FbxManager;
class FbxMesh;
class FbxNode;
class FbxScene;
class FbxSkin;
class MMDBone;
struct BoneMatrix44;
class MMDModel;
struct MeshGroupResult;
class MMDTexture;
class VMDMotion;
class XMLConfig;

// The motions of a run, in command-line order.
using MotionList = Array<std::shared_ptr<VMDMotion>>;

class FbxSceneBuilder;

// Bakes the animation stacks of the builder's motions on the skeleton whose
// top node is `root` (not yet under the scene's root node). The bake lives
// in a later library, so the entry hands it in. False when a motion could
// not be baked.
using AnimationBakeFunction = std::function<bool(FbxSceneBuilder& builder, FbxNode* root)>;

// One exported mesh of a split model. All null until made; a group without
// vertices or without triangles keeps a null entry.
struct MeshEntry {
    FbxMesh* mesh = nullptr;
    FbxNode* node = nullptr;
    FbxSkin* skin = nullptr;
    // Some triangles have no material of the mesh: they take the slot after
    // the mesh's materials, where CreateMaterials puts kFallbackMaterialName.
    bool fallbackMaterial = false;
};

// The material of triangles that no material of their mesh covers (readers
// reject a triangle without a valid material slot).
inline constexpr const char* kFallbackMaterialName = "U_NoMaterial";

// The state of one scene build. Lives on the stack of BuildScene; the SDK
// objects it points at belong to the scene.
//
// Mesh index i in the per-mesh methods: -1 is the single mesh (mesh, node,
// skin), 0 and above is meshEntries[i] with model->meshGroupResults[i].
//
// BuildScene runs, in order:
//   document info
//   CreateMesh, or CreateSplitMesh per group                (FbxMeshes.cpp)
//   CreateBlendShapes per mesh        (blendShapesFlag)     (FbxBlendShapes.cpp)
//   CreateSkeleton, then the skin     (createSkeletonFlag)  (FbxSkeleton.cpp)
//     animation stacks (when motions are given) before the skeleton root
//     is put under the scene's root node
//   CreateTextures                    (enableFBXTexture)    (FbxTextures.cpp)
//   CreateMaterials per mesh                                (FbxMaterials.cpp)
class FbxSceneBuilder {
public:
    FbxSceneBuilder() = default;
    FbxSceneBuilder(const FbxSceneBuilder&) = delete;
    FbxSceneBuilder& operator=(const FbxSceneBuilder&) = delete;

    // Fills `scene`; false when `bake` reported a motion it could not bake
    // or refused the run (animationsRefused): the build stops there and the
    // scene is not to be saved. Without a bake no animation stack is made.
    static bool BuildScene(FbxManager* manager, FbxScene* scene, std::shared_ptr<MMDModel> model,
                           const MotionList* motions, const XMLConfig* configuration,
                           const AnimationBakeFunction* bake = nullptr);

    // Meshes (FbxMeshes.cpp).
    void CreateMesh();
    void CreateSplitMesh(FbxNode* parent, i32 i);

    // Blend shapes, textures, materials of mesh i.
    void CreateBlendShapes(i32 i);
    void CreateTextures();
    void CreateMaterials(i32 i);

    // The skeleton part of BuildScene, run when createSkeletonFlag is set:
    // CreateSkeleton, the animation stacks when motions are given, then the
    // skeleton root under the scene's root node.
    void BuildSkeletonStep();

    // Skeleton and skin, defined in FbxSkeleton.cpp. P is the parent's bind
    // transform (identity for the root).
    FbxNode* CreateSkeleton();
    FbxNode* CreateBoneNode(FbxNode* parent, const BoneMatrix44* P, MMDBone* bone);
    FbxNode* CreateSpecialBoneNode(FbxNode* parent, const BoneMatrix44* P, MMDBone* bone);

    // The mesh, node and skin of mesh index i (null when out of range or not made).
    // The split group of mesh index i: null for the single mesh (i < 0);
    // false when i names no group.
    bool GroupAt(i32 i, const MeshGroupResult*& group) const;
    FbxMesh* MeshAt(i32 i) const;
    FbxNode* NodeAt(i32 i) const;
    FbxSkin* SkinAt(i32 i) const;

    std::shared_ptr<MMDModel> model;
    const MotionList* motions = nullptr;
    const XMLConfig* configuration = nullptr;
    FbxScene* scene = nullptr;
    FbxMesh* mesh = nullptr;
    FbxNode* node = nullptr;
    FbxSkin* skin = nullptr;
    bool fallbackMaterial = false; // of the single mesh, as in MeshEntry
    Array<MeshEntry> meshEntries;
    // Written by CreateTextures, read by CreateMaterials.
    Array<std::pair<FbxFileTexture*, const MMDTexture*>> textureMap;
    const AnimationBakeFunction* animationBake = nullptr;
    bool animationsBaked = true;
    // Set by the bake when a motion cannot be baked at all (too long): it
    // baked nothing, and nothing of the run is to be written.
    bool animationsRefused = false;
};

} // namespace VELMORA
