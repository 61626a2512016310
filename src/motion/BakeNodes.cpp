/*
 * Walks the FBX node tree, decides per node whether its bone is animated, and stores the result as
 * a plan from which bone globals can be set repeatedly. WalkNodes is the shared traversal, so
 * CountAnimatedNodes and PlanNodes see the same nodes and classes. PlanNodes has to run before
 * ApplyGlobals and LogMissingNodes, which read the plan, the axis mode and the missing-node list
 * it leaves behind. The plan keeps raw node, bone and recorder pointers, so those objects must
 * outlive it.
 */
#include <unordered_map>
#include <vector>

#include "config/XMLConfig.h"
#include "export/BoneMatrix.h"
#include "fbx/Fbx.h"
#include "foundation/Log.h"
#include "model/records/MMDBone.h"
#include "model/records/MMDModel.h"
#include "motion/AnimationBake.h"
#include "motion/MotionRecorder.h"

namespace VELMORA {

namespace {

// Compares identity, not names. The model's rootBone is not counted here; FindWorldBone tests for
// it separately.
bool IsGenerated(const MMDModel& model, const MMDBone* bone)
{
    return bone == model.charBone.get() || bone == model.leftThumb0MBone.get() ||
           bone == model.rightThumb0MBone.get();
}

// The sign is tested before the cast, and the slot must hold this very bone: an index in range
// alone could name a different bone's slot.
bool IsFileBone(const MMDModel& model, const MMDBone* bone)
{
    return bone->index >= 0 && static_cast<u32>(bone->index) < model.bones.Count() &&
           model.bones[static_cast<u32>(bone->index)].get() == bone;
}

} // namespace

// Preorder walk with an explicit stack. A node without a bone goes to the missing callback, which
// may be empty, and its whole subtree is skipped. A node of class 1 is still visited, but its
// children are not.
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

// Tries the pointer stored on the node first, then the model's file bones, then the four special
// slots. Returns null for a null node, so callers can pass the parent of a top node unchecked.
MMDBone* AnimationBake::FindBone(const FbxNode* node) const
{
    const MMDModel* model = builder_.model.get();
    if (!node || !model)
        return nullptr;
    // A bone node carries its bone, keyed by its own id.
    auto* bone = static_cast<MMDBone*>(node->GetUserDataPtr(node->GetUniqueID()));
    // The stored pointer counts only if the bone points back to this node and belongs to the
    // current model; otherwise the slower lookups decide.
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

// Returns -1 for an animated node, 0 for one that is not animated but whose children are still
// walked, and 1 for one that is frozen together with its subtree.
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
    // The first entry with the bone's name decides. Only bones that qualified above get this far,
    // so the list can take animation away but not grant it.
    for (const NameEntry& entry : configuration.freezeMotionList)
        if (entry.boneName() == bone->nameJp)
            return entry.recursively() != 0 ? 1 : 0;
    return -1;
}

u32 AnimationBake::CountAnimatedNodes(const FbxNode* root) const
{
    u32 count = 0;
    // The const_cast only satisfies WalkNodes' signature; this callback does not touch the node.
    WalkNodes(const_cast<FbxNode*>(root), false, [&count](FbxNode*, MMDBone*, i32 c) { count += c == -1 ? 1 : 0; });
    return count;
}

// Climbs from the node to the nearest file bone. With a generated thumb bone under a file bone,
// the answer is that file bone; reaching the root bone or a node without a bone gives null.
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

// Rebuilds the plan from nothing. Two numberings must stay in step: NodeGlobal::capture indexes
// captureBones_, and trackNodes_[i] is the plan_ index of the node that feeds tracks_[i].
void AnimationBake::PlanNodes(FbxNode* top, MotionRecorder& recorder)
{
    plan_.clear();
    missingNodes_.clear();
    planLayer_ = nullptr;
    captureBones_.clear();
    tracks_.clear();
    trackNodes_.clear();
    const GlobalSettings& settings = builder_.configuration->globalSettings;
    localAxis_ = settings.localAxisFlag != 0;
    std::unordered_map<const FbxNode*, std::size_t> planned;
    std::unordered_map<const MMDBone*, u32> captureOf;
    std::unordered_map<const BoneRecorder*, std::size_t> trackOf;
    // Gives each bone one slot however many nodes ask for it. If A, B and then A are requested,
    // the slots are 0, 1 and 0, and captureBones_ holds two bones.
    const auto capture = [&](MMDBone* bone) {
        const auto [it, added] = captureOf.emplace(bone, static_cast<u32>(captureBones_.size()));
        if (added)
            captureBones_.push_back(bone);
        return it->second;
    };
    const auto captured = [&](NodeGlobal::Kind kind, MMDBone* bone) {
        NodeGlobal global;
        global.kind = kind;
        global.capture = capture(bone);
        global.origin = bone->origin;
        global.localAxisBasis = bone->Axes().localAxisBasis;
        return global;
    };
    WalkNodes(
        top, false,
        [&](FbxNode* node, MMDBone* bone, i32 c) {
            PlannedNode entry;
            entry.node = node;
            entry.bone = bone;
            entry.c = c;
            const FbxNode* parentNode = node->GetParent();
            MMDBone* parent = FindBone(parentNode);
            // The node without a parent records into the recorder's root track, the others into
            // the track of their bone's index. A null result leaves the node planned but
            // unrecorded.
            entry.track = parentNode ? recorder.GetTrack(bone->index).get() : recorder.root.get();
            // Parents are planned before their children. The parent's global:
            // its planned one, else its fixed global, else identity.
            const auto parentEntry = planned.find(parentNode);
            NodeGlobal parentGlobal;
            if (parent && parentEntry != planned.end()) {
                parentGlobal = plan_[parentEntry->second].global;
            } else if (parent) {
                parentGlobal.kind = NodeGlobal::kFixed;
                parentGlobal.fixed = ToTransform(parent->FbxGlobalMatrix());
            }
            NodeGlobal& global = entry.global;
            // Without the root-transform setting or a lower body, an animated top node keeps the
            // default global.
            if (c == -1 && !parentNode) {
                if (settings.animRootTransformFlag && lowerBody_)
                    global = captured(NodeGlobal::kLowerBody, lowerBody_);
            } else if (c == -1) {
                // The bone whose world matrix the node follows; none: identity.
                if (MMDBone* worldBone = FindWorldBone(node))
                    global = captured(NodeGlobal::kBone, worldBone);
            } else if (!localAxis_) {
                // Rigidly attached to the parent: the parent's global.
                global = parentGlobal;
            } else if (parent) {
                // captured() fills in the parent's origin and axes. The lines below keep the
                // parent's origin apart and then overwrite both fields with the node's own values.
                global = captured(NodeGlobal::kFollow, parent);
                global.parentOrigin = parent->origin;
                global.origin = bone->origin;
                global.localAxisBasis = bone->Axes().localAxisBasis;
            } else {
                // With no parent bone to follow, ApplyGlobals must leave this bone's matrix alone.
                // The fixed global is still stored, because children read it as their
                // parentGlobal.
                entry.writesGlobal = false;
                global.kind = NodeGlobal::kFixed;
                global.fixed = ToTransform(bone->FbxGlobalMatrix());
            }

            if (c == -1 && entry.track) {
                RecordingStream::Track track;
                track.recorder = entry.track;
                track.source.global = global;
                track.source.top = !parentNode;
                track.source.origin = bone->origin;
                track.source.parentGlobal = parentGlobal;
                if (parent)
                    track.source.parentOrigin = parent->origin;
                // A track fed by two nodes keeps the later node's frames.
                const auto [it, added] = trackOf.emplace(entry.track, tracks_.size());
                if (added) {
                    tracks_.push_back(track);
                    // The entry is pushed only further down, so plan_.size() is already its future
                    // index.
                    trackNodes_.push_back(plan_.size());
                } else {
                    // Replaced in place, so the track keeps its position and trackNodes_ stays
                    // parallel.
                    tracks_[it->second] = track;
                    trackNodes_[it->second] = plan_.size();
                }
            }
            planned.emplace(node, plan_.size());
            plan_.push_back(entry);
        },
        [&](FbxNode* node) {
            // Keeps a place in the plan with a null bone, which ApplyGlobals skips.
            plan_.emplace_back().node = node;
            missingNodes_.push_back(node);
        });
}

// Expects captures in the slot order of captureBones_. Bones are written in plan order, parents
// before children.
void AnimationBake::ApplyGlobals(const btTransform* captures)
{
    for (const PlannedNode& entry : plan_)
        if (entry.bone && entry.writesGlobal)
            entry.bone->SetFbxGlobalMatrix(ToBoneMatrix(entry.global.Evaluate(captures, localAxis_)));
}

// PlanNodes walks with logging off and keeps these nodes, so the lines can be printed separately
// from planning.
void AnimationBake::LogMissingNodes() const
{
    for (const FbxNode* node : missingNodes_)
        LogPrintf(kLogConsole, "Nothing bone. %s", node->GetName());
}

} // namespace VELMORA
