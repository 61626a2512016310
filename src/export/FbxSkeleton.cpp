/*
 * Builds the bone nodes of a scene and binds the meshes to them. CreateSkeleton clears the nodes
 * kept on the bones, makes an empty skin per mesh, then walks the laid-out bones, where
 * MakeBoneNode creates each node with its local transform and clusters. Skins join their meshes
 * only after the walk, since the number of clusters decides whether a skin is kept. The bones
 * carry the state between steps: fbxNode links a bone to its node, and the node's user data leads
 * back to the bone.
 */
#include "export/FbxSkeleton.h"

#include <LinearMath/btTransform.h>

#include "config/XMLConfig.h"
#include "export/BoneMatrix.h"
#include "export/FbxSceneBuilder.h"
#include "export/SkeletonLayout.h"
#include "export/SkinClusters.h"
#include "fbx/Fbx.h"
#include "foundation/RotationMath.h"
#include "model/records/MMDBone.h"
#include "model/records/MMDModel.h"

namespace VELMORA {

namespace {

constexpr f32 kDegreesPerRadian = 57.29578f;

// Nodes of an earlier build belong to another scene.
void ForgetBoneNodes(MMDModel& model)
{
    auto forget = [](MMDBone* bone) {
        if (!bone)
            return;
        // MakeBoneNode returns a node already set here, so a stale pointer would bring the old
        // scene's node into the new one.
        bone->fbxNode = nullptr;
        bone->parentBoneID = -1;
    };
    for (const std::shared_ptr<MMDBone>& bone : model.bones)
        forget(bone.get());
    // These bones have slots of their own in the model, so they are cleared whether or not the
    // list above holds them; clearing one twice does no harm.
    for (const std::shared_ptr<MMDBone>* slot :
         {&model.rootBone, &model.charBone, &model.leftThumb0MBone, &model.rightThumb0MBone})
        forget(slot->get());
}

// The bone's bind transform in the file: its rest position, turned by its
// local axes when those are exported. Cheap enough to derive when needed
// rather than keep on every bone.
BoneMatrix44 BoneBindMatrix(const MMDBone& bone, const GlobalSettings& settings)
{
    const btMatrix3x3 basis = settings.localAxisFlag != 0 ? bone.Axes().localAxisBasis : btMatrix3x3::getIdentity();
    return ToBoneMatrix(btTransform(basis, bone.origin));
}

// The local translation and rotation of `bone` under a parent whose bind
// transform is `parentBind`.
void BoneLocalTransform(const MMDBone& bone, const BoneMatrix44* parentBind, const GlobalSettings& settings,
                        btVector3& translation, btMatrix3x3& rotation)
{
    const bool localAxis = settings.localAxisFlag != 0;
    rotation = btMatrix3x3::getIdentity();
    // With this flag the rest position is used as it is, without regard to the parent. For a
    // parent at (0, 10, 0) and a bone at (0, 12, 1) the translation is (0, 12, 1); without the
    // flag it is the offset (0, 2, 1).
    if (settings.parseHierarchyFlag) {
        translation = bone.origin;
        if (localAxis)
            rotation = bone.Axes().localAxisBasis;
    } else {
        const btTransform parent = parentBind ? ToTransform(*parentBind) : btTransform::getIdentity();
        const btVector3 offset = bone.origin - parent.getOrigin();
        if (localAxis) {
            // The offset is in model axes and has to be expressed in the parent's turned axes.
            // Under a parent turned 90 degrees about z, an offset of (0, 2, 0) becomes (2, 0, 0).
            const btMatrix3x3 toParent = parent.getBasis().inverse();
            translation = toParent * offset;
            rotation = toParent * bone.Axes().localAxisBasis;
        } else {
            translation = offset;
        }
    }
    translation.setW(0);
}

// The angles fit only a node whose rotation order agrees with `orderZXY`; MakeBoneNode takes both
// from rotationOrderToZXY.
FbxDouble3 EulerDegrees(const btMatrix3x3& rotation, bool orderZXY)
{
    const btVector3 angles = orderZXY ? MatrixToEulerAnglesViaQuaternion(rotation) : MatrixToEulerAngles(rotation);
    const f64 k = kDegreesPerRadian;
    return FbxDouble3(angles.x() * k, angles.y() * k, angles.z() * k);
}

// One bone's node: its skeleton attribute, transforms and clusters, hung
// under `parent`.
FbxNode* MakeBoneNode(FbxSceneBuilder& builder, FbxNode* parent, const BoneMatrix44* parentBind, MMDBone* bone,
                      bool special, const SkinSources& sources)
{
    if (!builder.scene || !builder.model || !builder.configuration || !bone)
        return nullptr;
    // A bone gets one node per build: a second request returns the first node and changes neither
    // its parent nor its clusters.
    if (bone->fbxNode)
        return bone->fbxNode;
    const GlobalSettings& settings = builder.configuration->globalSettings;

    const char* name = bone->skeletonName.CStr();
    FbxSkeleton* attribute = FbxSkeleton::Create(builder.scene, name ? name : "");
    FbxNode* node = FbxNode::Create(builder.scene, name ? name : "");
    if (!attribute || !node)
        return nullptr;
    // The test looks at the bone's parent in the model, not at the `parent` node, so a special
    // bone is a limb even without a parent.
    attribute->SetSkeletonType(!special && !bone->parent ? FbxSkeleton::eRoot : FbxSkeleton::eLimbNode);
    bone->fbxNode = node;
    // Lets code holding only the node find its bone, as the parent lookup below does. The pointer
    // is raw, so the bone must outlive such lookups.
    node->SetUserDataPtr(node->GetUniqueID(), bone);

    const FbxEuler::EOrder order = settings.rotationOrderToZXY ? FbxEuler::eOrderZXY : FbxEuler::eOrderXYZ;
    node->SetRotationOrder(FbxNode::eSourcePivot, order);
    node->SetRotationOrder(FbxNode::eDestinationPivot, order);

    btVector3 t;
    btMatrix3x3 rotation;
    BoneLocalTransform(*bone, parentBind, settings, t, rotation);
    node->SetNodeAttribute(attribute);
    const f32 scale = static_cast<f32>(settings.vertexScale);
    // Only the node's translation is scaled here; the bind matrix given to the clusters below is
    // in unscaled model units.
    node->LclTranslation.Set(FbxDouble3(t.x() * scale, t.y() * scale, t.z() * scale));
    if (settings.localAxisFlag)
        node->LclRotation.Set(EulerDegrees(rotation, settings.rotationOrderToZXY != 0));

    AddBoneClusters(builder, *bone, BoneBindMatrix(*bone, settings), node, special, sources);

    // Without a parent the node stays loose and parentBoneID stays -1. Otherwise the ID comes from
    // the bone of the node it hangs under, which may differ from the bone's parent in the model.
    if (parent) {
        parent->AddChild(node);
        if (const auto* up = static_cast<const MMDBone*>(parent->GetUserDataPtr(parent->GetUniqueID())))
            bone->parentBoneID = up->exportBoneID;
    }
    return node;
}

// One skin per mesh that exists.
void CreateSkins(FbxSceneBuilder& builder)
{
    if (builder.meshEntries.Empty()) {
        builder.skin = builder.mesh ? FbxSkin::Create(builder.scene, "") : nullptr;
        return;
    }
    for (MeshEntry& entry : builder.meshEntries)
        entry.skin = entry.mesh ? FbxSkin::Create(builder.scene, "") : nullptr;
}

// A skin that got clusters deforms its mesh; one that got none is dropped
// rather than left in the file without bones.
void AttachSkin(FbxNode* node, FbxSkin*& skin)
{
    if (!skin)
        return;
    FbxMesh* mesh = node ? node->GetMesh() : nullptr;
    // The skin is passed by reference, so clearing it here also clears the builder's field, and
    // SkinAt then returns null.
    if (!mesh || skin->GetClusterCount() == 0) {
        skin->Destroy();
        skin = nullptr;
        return;
    }
    mesh->AddDeformer(skin);
}

const BoneMatrix44 kIdentityBind;

} // namespace

// Returns the root bone's node, still outside the scene's node tree. It is null when the model has
// no root bone, and BuildSkeletonStep then neither bakes nor hangs anything.
FbxNode* FbxSceneBuilder::CreateSkeleton()
{
    if (!scene || !model || !configuration)
        return nullptr;
    ForgetBoneNodes(*model);
    CreateSkins(*this);
    const SkinSources sources = CollectSkinSources(*this);

    const GlobalSettings& settings = configuration->globalSettings;
    // A parent has to be placed before its children: its fbxNode is read here, and a child that
    // came first would be left without a parent node.
    for (const BonePlacement& placement : LayOutSkeleton(*model, *configuration)) {
        MMDBone* parent = placement.parent;
        const BoneMatrix44 parentBind = parent ? BoneBindMatrix(*parent, settings) : kIdentityBind;
        MakeBoneNode(*this, parent ? parent->fbxNode : nullptr, &parentBind, placement.bone, placement.special,
                     sources);
    }

    if (meshEntries.Empty())
        AttachSkin(node, skin);
    for (MeshEntry& entry : meshEntries)
        AttachSkin(entry.node, entry.skin);
    return model->rootBone ? model->rootBone->fbxNode : nullptr;
}

// Makes a single node outside the full walk. The skin sources are collected anew on each call,
// whereas CreateSkeleton shares one collection among its bones. A null P counts as identity.
FbxNode* FbxSceneBuilder::CreateBoneNode(FbxNode* parent, const BoneMatrix44* P, MMDBone* bone)
{
    if (!scene || !model || !configuration || !bone)
        return nullptr;
    return MakeBoneNode(*this, parent, P, bone, false, CollectSkinSources(*this));
}

FbxNode* FbxSceneBuilder::CreateSpecialBoneNode(FbxNode* parent, const BoneMatrix44* P, MMDBone* bone)
{
    if (!scene || !model || !configuration || !bone)
        return nullptr;
    return MakeBoneNode(*this, parent, P, bone, true, CollectSkinSources(*this));
}

} // namespace VELMORA
