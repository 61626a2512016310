#include <vector>

#include "config/XMLConfig.h"
#include "export/BoneMatrix.h"
#include "fbx/Fbx.h"
#include "foundation/Log.h"
#include "foundation/Prefault.h"
#include "foundation/WorkerPool.h"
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
                              const std::function<void(FbxNode* node, MMDBone* bone, i32 c)>& visit,
                              const std::function<void(FbxNode* node)>& missing) const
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
            if (missing)
                missing(node);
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
    return GetBoneWorldMatrix(FindWorldBone(node));
}

MMDBone* AnimationBake::FindWorldBone(const FbxNode* node) const
{
    const MMDModel& model = *builder_.model;
    // Generated bones pass the question up to their parent.
    while (node) {
        MMDBone* bone = FindBone(node);
        if (!bone || bone == model.rootBone.get())
            return nullptr;
        if (IsFileBone(model, bone))
            return bone;
        if (!IsGenerated(model, bone))
            return nullptr;
        node = node->GetParent();
    }
    return nullptr;
}

void AnimationBake::FollowParent(const FbxNode* node, MMDBone* bone)
{
    FollowParentBone(bone, FindBone(node->GetParent()));
}

void AnimationBake::FollowParentBone(MMDBone* bone, MMDBone* parent) const
{
    if (!builder_.configuration->globalSettings.localAxisFlag) {
        bone->fbxGlobalMatrix = ToBoneMatrix(parent ? ToTransform(parent->fbxGlobalMatrix) : btTransform::getIdentity());
        return;
    }
    if (!parent)
        return;
    const btTransform& parentWorld = parent->GetWorldTransform();
    const btVector3 head = parentWorld(bone->origin - parent->origin);
    const btMatrix3x3 basis = parentWorld.getBasis() * bone->localAxisBasis;
    bone->fbxGlobalMatrix = ToBoneMatrix(btTransform(basis, head - basis * bone->origin));
}

void AnimationBake::PlanNodes(FbxNode* top, MotionRecorder& recorder)
{
    plan_.clear();
    planLayer_ = nullptr;
    trackCount_ = 0;
    stagedFirst_ = 0;
    stagedCount_ = 0;
    WalkNodes(
        top, false,
        [&](FbxNode* node, MMDBone* bone, i32 c) {
            PlannedNode& planned = plan_.emplace_back();
            planned.node = node;
            planned.bone = bone;
            planned.c = c;
            planned.parent = node->GetParent();
            planned.parentBone = FindBone(planned.parent);
            planned.worldBone = FindWorldBone(node);
            planned.track = planned.parent ? recorder.GetTrack(bone->index).get() : recorder.root.get();
            if (c == -1 && planned.track)
                planned.slot = trackCount_++;
        },
        [&](FbxNode* node) { plan_.emplace_back().node = node; });
    staged_.assign(std::size_t{trackCount_} * kStagedFrames, btTransform::getIdentity());
}

void AnimationBake::PrefaultFrames(WorkerPool& pool)
{
    std::vector<BoneRecorder*> tracks;
    for (const PlannedNode& planned : plan_)
        if (planned.bone && planned.c == -1 && planned.track && planned.track->ReserveFrames())
            tracks.push_back(planned.track);
    if (tracks.empty())
        return;
    // The recorded frames are written for the first time one by one while
    // the physics runs; their page faults cost more than the writes.
    pool.Submit(
        [tracks = std::move(tracks)](u32 first, u32 count) {
            for (u32 i = first; i < first + count; ++i) {
                Array<btTransform>& frames = tracks[i]->frames;
                PrefaultWritable(frames.Data(), std::size_t{frames.Capacity()} * sizeof(btTransform));
            }
        },
        static_cast<u32>(tracks.size()));
}

bool AnimationBake::RecordFrame(MotionRecorder& recorder, FbxNode* top, u32 index)
{
    PlanNodes(top, recorder);
    const bool stored = RecordPlannedFrame(index);
    return FlushStaged() && stored;
}

bool AnimationBake::FlushStaged()
{
    bool stored = true;
    for (const PlannedNode& planned : plan_)
        if (planned.bone && planned.c == -1 && planned.track)
            for (u32 i = 0; i < stagedCount_; ++i)
                stored = planned.track->SetFrame(stagedFirst_ + i, staged_[std::size_t{i} * trackCount_ + planned.slot]) &&
                         stored;
    stagedFirst_ += stagedCount_;
    stagedCount_ = 0;
    return stored;
}

bool AnimationBake::RecordPlannedFrame(u32 index)
{
    bool stored = true;
    if (stagedCount_ == kStagedFrames || (stagedCount_ != 0 && index != stagedFirst_ + stagedCount_))
        stored = FlushStaged();
    if (stagedCount_ == 0)
        stagedFirst_ = index;
    btTransform* staged = staged_.data() + std::size_t{stagedCount_} * trackCount_;
    ++stagedCount_;
    const GlobalSettings& settings = builder_.configuration->globalSettings;
    for (const PlannedNode& planned : plan_) {
        MMDBone* bone = planned.bone;
        if (!bone) {
            LogPrintf(kLogConsole, "Nothing bone. %s", planned.node->GetName());
            continue;
        }
        if (planned.c != -1) {
            FollowParentBone(bone, planned.parentBone);
            continue;
        }
        if (!planned.parent) {
            btTransform global = btTransform::getIdentity();
            if (settings.animRootTransformFlag && lowerBody_) {
                const btTransform m = GetBoneWorldMatrix(lowerBody_);
                const btVector3& p = lowerBody_->origin;
                global = btTransform(m.getBasis(), m(p) - m.getBasis() * p);
            }
            bone->fbxGlobalMatrix = ToBoneMatrix(global);
            if (planned.track)
                staged[planned.slot] = global;
            continue;
        }
        // The node's transform relative to its parent node's recorded global
        // (parents are recorded first, so that is this frame's).
        const MMDBone* parent = planned.parentBone;
        const btTransform parentGlobal = parent ? ToTransform(parent->fbxGlobalMatrix) : btTransform::getIdentity();
        const btVector3 parentOrigin = parent ? parent->origin : btVector3(0, 0, 0);
        const btVector3& origin = bone->origin;
        const btTransform global = GetBoneWorldMatrix(planned.worldBone);
        const btMatrix3x3 toParent = parentGlobal.getBasis().transpose();
        btVector3 translation = toParent * (global(origin) - parentGlobal(parentOrigin));
        translation.setW(0.0f);
        const btMatrix3x3 rotation = toParent * global.getBasis();
        bone->fbxGlobalMatrix = ToBoneMatrix(global);
        if (planned.track)
            staged[planned.slot] = btTransform(rotation, translation);
    }
    return stored;
}

} // namespace VELMORA
