/*
 * Runs one scene build: a builder on the stack collects the inputs, and each step reads what
 * earlier steps left in its fields. Meshes come first because blend shapes, skin and materials are
 * made per mesh index. A failed or refused animation bake ends the build before textures and
 * materials. The index helpers at the end let the per-mesh steps treat the single mesh and the
 * split groups alike.
 */
#include "export/FbxSceneBuilder.h"

#include "config/XMLConfig.h"
#include "fbx/Fbx.h"
#include "model/records/MMDModel.h"

namespace VELMORA {

namespace {

void SetDocumentInfo(FbxManager* manager, FbxScene* scene)
{
    FbxDocumentInfo* info = manager ? FbxDocumentInfo::Create(manager, "SceneInfo") : nullptr;
    if (!info)
        return;
    info->mTitle = "VELMORA Mesh for Unity";
    info->mSubject = "VELMORA Mesh for Unity";
    info->mAuthor = "VELMORA Development build.";
    info->mKeywords = "VELMORA";
    info->mRevision = "0.0.0";
    info->mComment = "No comments.";
    scene->SetDocumentInfo(info);
}

} // namespace

bool FbxSceneBuilder::BuildScene(FbxManager* manager, FbxScene* scene, std::shared_ptr<MMDModel> model,
                                 const MotionList* motions, const XMLConfig* configuration,
                                 const AnimationBakeFunction* bake)
{
    // Missing input leaves the scene untouched and still counts as success; false is kept for the
    // animation bake.
    if (!scene || !model || !configuration)
        return true;
    SetDocumentInfo(manager, scene);

    FbxSceneBuilder builder;
    builder.model = std::move(model);
    builder.motions = motions;
    builder.configuration = configuration;
    builder.scene = scene;
    builder.animationBake = bake;
    const GlobalSettings& settings = configuration->globalSettings;

    const u32 groupCount = builder.model->meshGroupResults.Count();
    // A lone group is exported as the single mesh, so meshEntries stays empty and later steps take
    // that as the sign for index -1.
    if (groupCount >= 2) {
        // Sized before any mesh is made, so entry i stays in line with group i even when a group
        // yields no mesh.
        builder.meshEntries.Resize(groupCount);
        FbxNode* top = FbxNode::Create(scene, "U_Char");
        if (top && scene->GetRootNode())
            scene->GetRootNode()->AddChild(top);
        for (u32 i = 0; i < groupCount; ++i)
            builder.CreateSplitMesh(top, static_cast<i32>(i));
    } else {
        builder.CreateMesh();
    }

    if (settings.blendShapesFlag) {
        // With three groups the calls are 0, 1 and 2; with the single mesh only -1, as the loop
        // then has nothing to run over.
        if (builder.meshEntries.Empty())
            builder.CreateBlendShapes(-1);
        for (u32 i = 0; i < builder.meshEntries.Count(); ++i)
            builder.CreateBlendShapes(static_cast<i32>(i));
    }

    if (settings.createSkeletonFlag)
        builder.BuildSkeletonStep();
    // A scene without every stack is not saved: nothing more to build.
    if (builder.animationsRefused || !builder.animationsBaked)
        return false;

    // Has to precede the materials, which read textureMap.
    if (settings.enableFBXTexture)
        builder.CreateTextures();

    if (builder.meshEntries.Empty())
        builder.CreateMaterials(-1);
    for (u32 i = 0; i < builder.meshEntries.Count(); ++i)
        builder.CreateMaterials(static_cast<i32>(i));
    return true;
}

// The bake result goes into animationsBaked, which stays true when no bake runs. The root is hung
// in the scene even after a failed bake.
void FbxSceneBuilder::BuildSkeletonStep()
{
    FbxNode* root = CreateSkeleton();
    // The animation stacks are baked while the skeleton is still outside
    // the scene's node tree: the bake tells the top node by its lack of a
    // parent.
    if (root && motions && !motions->Empty() && animationBake && *animationBake)
        animationsBaked = (*animationBake)(*this, root);
    if (root && scene->GetRootNode())
        scene->GetRootNode()->AddChild(root);
}

// Success with a null group means the single mesh, so callers need both results. With two groups,
// index 2 gives false.
bool FbxSceneBuilder::GroupAt(i32 i, const MeshGroupResult*& group) const
{
    group = nullptr;
    if (i < 0)
        return true;
    if (!model || static_cast<u32>(i) >= model->meshGroupResults.Count())
        return false;
    group = &model->meshGroupResults[static_cast<u32>(i)];
    return true;
}

FbxMesh* FbxSceneBuilder::MeshAt(i32 i) const
{
    if (i < 0)
        return mesh;
    return static_cast<u32>(i) < meshEntries.Count() ? meshEntries[static_cast<u32>(i)].mesh : nullptr;
}

FbxNode* FbxSceneBuilder::NodeAt(i32 i) const
{
    if (i < 0)
        return node;
    return static_cast<u32>(i) < meshEntries.Count() ? meshEntries[static_cast<u32>(i)].node : nullptr;
}

FbxSkin* FbxSceneBuilder::SkinAt(i32 i) const
{
    if (i < 0)
        return skin;
    return static_cast<u32>(i) < meshEntries.Count() ? meshEntries[static_cast<u32>(i)].skin : nullptr;
}

} // namespace VELMORA
