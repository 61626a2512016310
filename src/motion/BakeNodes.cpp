#include <vector>

#include "config/XMLConfig.h"
#include "export/BoneMatrix.h"
#include "fbx/Fbx.h"
#include "foundation/Log.h"
#include "model/MMDBone.h"
#include "model/MMDModel.h"
#include "motion/AnimationBake.h"
#include "motion/MotionRecorder.h"

namespace VELMORA {

namespace {

bool IsGenerated(const MMDModel& model, const MMDBone* bone)
{
    return bone == model.charBone.get() || bone == model.leftThumb0MBone.get() ||
           bone == model.rightThumb0MBone.get();
}

bool IsFileBone(const MMDModel& model, const MMDBone* bone)
{
    return bone->index >= 0 && static_cast<u32>(bone->index) < model.bones.Count() &&
           model.bones[static_cast<u32>(bone->index)].get() == bone;
}

} // namespace

void AnimationBake::WalkNodes(FbxNode* top, bool logMissing,
                              const std::function<void(FbxNode* node, MMDBone* bone, i32 c)>& visit) const
{
    std::vector<FbxNode*> stack;
    if (top)
        stack.push_back(top);
    while (!stack.empty()) {
        FbxNode* node = stack.back();
        stack.pop_back();
        MMDBone* bone = FindBone(node);
        if (!bone) {
            if (logMissing)
                LogPrintf(kLogConsole, "Nothing bone. %s", node->GetName());
            continue;
        }
        const i32 c = ClassifyBoneAnimation(node, bone);
        visit(node, bone, c);
        if (c != 1)
            // In reverse, so that popping them visits them in child order.
            for (int i = node->GetChildCount(); i-- > 0;)
                stack.push_back(node->GetChild(i));
    }
}

MMDBone* AnimationBake::FindBone(const FbxNode* node) const
{
    const MMDModel* model = builder_.model.get();
    if (!node || !model)
        return nullptr;
    // A bone node carries its bone, keyed by its own id.
    auto* bone = static_cast<MMDBone*>(node->GetUserDataPtr(node->GetUniqueID()));
    if (bone && bone->fbxNode == node && bone->owner == model)
        return bone;
    if (std::shared_ptr<MMDBone> fileBone = model->FindBoneByNode(node))
        return fileBone.get();
    for (const std::shared_ptr<MMDBone>* slot :
         {&model->rootBone, &model->charBone, &model->rightThumb0MBone, &model->leftThumb0MBone})
        if (*slot && (*slot)->fbxNode == node)
            return slot->get();
    return nullptr;
}

i32 AnimationBake::ClassifyBoneAnimation(const FbxNode* node, const MMDBone* bone) const
{
    const MMDModel& model = *builder_.model;
    if (IsGenerated(model, bone))
        return 0;
    const XMLConfig& configuration = *builder_.configuration;
    const GlobalSettings& settings = configuration.globalSettings;
    const bool qualifies = settings.nullBoneAnimationFlag || bone->index == 0 || bone->weightedVertexCount != 0 ||
                           bone->hasKinematicRigidBody || (!node->GetParent() && settings.animRootTransformFlag);
    if (!qualifies)
        return 0;
    for (const NameEntry& entry : configuration.freezeMotionList)
        if (entry.boneName() == bone->nameJp)
            return entry.recursively() != 0 ? 1 : 0;
    return -1;
}

u32 AnimationBake::CountAnimatedNodes(const FbxNode* root) const
{
    u32 count = 0;
    WalkNodes(const_cast<FbxNode*>(root), false, [&count](FbxNode*, MMDBone*, i32 c) { count += c == -1 ? 1 : 0; });
    return count;
}

btTransform AnimationBake::GetNodeGlobalMatrix(const FbxNode* node) const
{
    const MMDBone* bone = FindBone(node);
    return bone ? ToTransform(bone->fbxGlobalMatrix) : btTransform::getIdentity();
}

btVector3 AnimationBake::GetNodeOrigin(const FbxNode* node) const
{
    const MMDBone* bone = FindBone(node);
    return bone ? bone->origin : btVector3(0, 0, 0);
}

btTransform AnimationBake::GetBoneWorldMatrix(MMDBone* bone) const
{
    if (!bone)
        return btTransform::getIdentity();
    if (!builder_.configuration->globalSettings.localAxisFlag)
        return bone->GetBindTransform();
    const btTransform& world = bone->GetWorldTransform();
    const btMatrix3x3 basis = world.getBasis() * bone->localAxisBasis;
    return btTransform(basis, world.getOrigin() - basis * bone->origin);
}

btTransform AnimationBake::GetNodeWorldMatrix(const FbxNode* node) const
{
    const MMDModel& model = *builder_.model;
    // Generated bones pass the question up to their parent.
    while (node) {
        MMDBone* bone = FindBone(node);
        if (!bone || bone == model.rootBone.get())
            return btTransform::getIdentity();
        if (IsFileBone(model, bone))
            return GetBoneWorldMatrix(bone);
        if (!IsGenerated(model, bone))
            return btTransform::getIdentity();
        node = node->GetParent();
    }
    return btTransform::getIdentity();
}

void AnimationBake::FollowParent(const FbxNode* node, MMDBone* bone)
{
    const FbxNode* parentNode = node->GetParent();
    if (!builder_.configuration->globalSettings.localAxisFlag) {
        bone->fbxGlobalMatrix = ToBoneMatrix(GetNodeGlobalMatrix(parentNode));
        return;
    }
    MMDBone* parent = FindBone(parentNode);
    if (!parent)
        return;
    const btTransform& parentWorld = parent->GetWorldTransform();
    const btVector3 head = parentWorld(bone->origin - parent->origin);
    const btMatrix3x3 basis = parentWorld.getBasis() * bone->localAxisBasis;
    bone->fbxGlobalMatrix = ToBoneMatrix(btTransform(basis, head - basis * bone->origin));
}

bool AnimationBake::RecordFrame(MotionRecorder& recorder, FbxNode* top, u32 index)
{
    bool stored = true;
    WalkNodes(top, true, [&](FbxNode* node, MMDBone* bone, i32 c) {
        if (c != -1) {
            FollowParent(node, bone);
            return;
        }
        const FbxNode* parent = node->GetParent();
        if (!parent) {
            btTransform global = btTransform::getIdentity();
            if (builder_.configuration->globalSettings.animRootTransformFlag && lowerBody_) {
                const btTransform m = GetBoneWorldMatrix(lowerBody_);
                const btVector3& p = lowerBody_->origin;
                global = btTransform(m.getBasis(), m(p) - m.getBasis() * p);
            }
            bone->fbxGlobalMatrix = ToBoneMatrix(global);
            if (recorder.root)
                stored = recorder.root->SetFrame(index, global) && stored;
            return;
        }
        // The node's transform relative to its parent node's recorded global
        // (parents are recorded first, so that is this frame's).
        const btTransform parentGlobal = GetNodeGlobalMatrix(parent);
        const btVector3 parentOrigin = GetNodeOrigin(parent);
        const btVector3 origin = GetNodeOrigin(node);
        const btTransform global = GetNodeWorldMatrix(node);
        const btMatrix3x3 toParent = parentGlobal.getBasis().transpose();
        btVector3 translation = toParent * (global(origin) - parentGlobal(parentOrigin));
        translation.setW(0.0f);
        const btMatrix3x3 rotation = toParent * global.getBasis();
        bone->fbxGlobalMatrix = ToBoneMatrix(global);
        if (std::shared_ptr<BoneRecorder> track = recorder.GetTrack(bone->index))
            stored = track->SetFrame(index, btTransform(rotation, translation)) && stored;
    });
    return stored;
}

} // namespace VELMORA
