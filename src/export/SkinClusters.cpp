#include "export/SkinClusters.h"

#include "config/XMLConfig.h"
#include "export/FbxSceneBuilder.h"
#include "export/VertexRemap.h"
#include "fbx/Fbx.h"
#include "model/records/MMDBone.h"
#include "model/records/MMDModel.h"

namespace VELMORA {

namespace {

u32 SlotsOfKind(u32 kind)
{
    switch (kind) {
    case VertexSkin::kBDEF1:
        return 1;
    case VertexSkin::kBDEF2:
    case VertexSkin::kSDEF:
        return 2;
    case VertexSkin::kBDEF4:
    case VertexSkin::kQDEF:
        return 4;
    default:
        return 0;
    }
}

bool IsFileBone(const MMDModel& model, const MMDBone& bone)
{
    return bone.index >= 0 && static_cast<u32>(bone.index) < model.bones.Count() &&
           model.bones[static_cast<u32>(bone.index)].get() == &bone;
}

FbxCluster* MakeCluster(FbxScene* scene, const MMDBone& bone, FbxNode* node, const FbxAMatrix& link)
{
    const char* name = bone.skeletonName.CStr();
    FbxCluster* cluster = FbxCluster::Create(scene, name ? name : "");
    if (!cluster)
        return nullptr;
    cluster->SetLink(node);
    cluster->SetLinkMode(FbxCluster::eNormalize);
    cluster->SetTransformLinkMatrix(link);
    return cluster;
}

// The skin that takes the clusters without weights.
FbxSkin* FirstSkin(const FbxSceneBuilder& builder)
{
    return builder.meshEntries.Empty() ? builder.skin : builder.meshEntries[0].skin;
}

} // namespace

f32 VertexBoneWeight(const VertexSkin& skin, i32 boneIndex)
{
    f32 sum = 0;
    const u32 slots = SlotsOfKind(skin.boneTransform);
    for (u32 slot = 0; slot < slots; ++slot)
        if (skin.boneIndices[slot] == boneIndex && skin.weights[slot] > 0)
            sum += skin.weights[slot];
    return sum;
}

SkinSources CollectSkinSources(const FbxSceneBuilder& builder)
{
    SkinSources sources;
    const MMDModel& model = *builder.model;
    const u32 boneCount = model.bones.Count();
    sources.weights.Resize(boneCount);
    for (u32 v = 0; v < model.vertexSkins.Count(); ++v) {
        const VertexSkin& skin = model.vertexSkins[v];
        const u32 slots = SlotsOfKind(skin.boneTransform);
        for (u32 slot = 0; slot < slots; ++slot) {
            const i32 bone = skin.boneIndices[slot];
            if (bone < 0 || static_cast<u32>(bone) >= boneCount)
                continue;
            // A bone named by two slots gets one entry with both weights.
            bool seen = false;
            for (u32 earlier = 0; earlier < slot; ++earlier)
                seen = seen || skin.boneIndices[earlier] == bone;
            if (seen)
                continue;
            const f32 weight = VertexBoneWeight(skin, bone);
            if (weight > 0)
                sources.weights[static_cast<u32>(bone)].PushBack(BoneWeight{v, static_cast<f64>(weight)});
        }
    }
    const u32 meshCount = builder.meshEntries.Count();
    sources.remaps.Resize(meshCount);
    for (u32 m = 0; m < meshCount && m < model.meshGroupResults.Count(); ++m)
        BuildVertexRemap(sources.remaps[m], model.meshGroupResults[m].vertices);
    return sources;
}

FbxAMatrix TransformLinkMatrix(const BoneMatrix44& bind, f32 scale)
{
    FbxAMatrix link;
    for (int row = 0; row < 3; ++row)
        link.SetRow(row, FbxVector4(bind.m[row][0], bind.m[row][1], bind.m[row][2], 0.0));
    const f32 x = static_cast<f32>(bind.m[3][0]) * scale;
    const f32 y = static_cast<f32>(bind.m[3][1]) * scale;
    const f32 z = static_cast<f32>(bind.m[3][2]) * scale;
    link.SetRow(3, FbxVector4(x, y, z, 1.0));
    return link;
}

void AddBoneClusters(FbxSceneBuilder& builder, const MMDBone& bone, const BoneMatrix44& bind, FbxNode* node,
                     bool special, const SkinSources& sources)
{
    const MMDModel& model = *builder.model;
    const f32 scale = static_cast<f32>(builder.configuration->globalSettings.vertexScale);
    const FbxAMatrix link = TransformLinkMatrix(bind, scale);

    auto addEmpty = [&] {
        FbxSkin* skin = FirstSkin(builder);
        if (skin)
            skin->AddCluster(MakeCluster(builder.scene, bone, node, link));
    };

    if (special || !IsFileBone(model, bone) || static_cast<u32>(bone.index) >= sources.weights.Count()) {
        addEmpty();
        return;
    }
    const Array<BoneWeight>& weights = sources.weights[static_cast<u32>(bone.index)];

    if (builder.meshEntries.Empty()) {
        // The single mesh keeps a cluster for every file bone, weighted or not.
        if (!builder.skin)
            return;
        FbxCluster* cluster = MakeCluster(builder.scene, bone, node, link);
        if (!cluster)
            return;
        for (const BoneWeight& w : weights)
            cluster->AddControlPointIndex(static_cast<int>(w.vertex), w.weight);
        builder.skin->AddCluster(cluster);
        return;
    }

    bool clustered = false;
    for (u32 m = 0; m < builder.meshEntries.Count(); ++m) {
        FbxSkin* skin = builder.meshEntries[m].skin;
        if (!skin || m >= sources.remaps.Count())
            continue;
        const Array<i32>& remap = sources.remaps[m];
        FbxCluster* cluster = nullptr;
        for (const BoneWeight& w : weights) {
            if (w.vertex >= remap.Count() || remap[w.vertex] < 0)
                continue;
            if (!cluster && !(cluster = MakeCluster(builder.scene, bone, node, link)))
                break;
            cluster->AddControlPointIndex(remap[w.vertex], w.weight);
        }
        if (cluster) {
            skin->AddCluster(cluster);
            clustered = true;
        }
    }
    if (!clustered)
        addEmpty();
}

} // namespace VELMORA
