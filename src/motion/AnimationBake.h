#pragma once

#include <functional>
#include <vector>

#include <LinearMath/btTransform.h>
#include <LinearMath/btVector3.h>

#include "export/FbxSceneBuilder.h"
#include "foundation/Types.h"
#include "motion/BakeGlobals.h"
#include "motion/MotionStackName.h"
#include "motion/RecordingStream.h"

namespace VELMORA {

class FbxAnimCurve;
class FbxAnimLayer;
class FbxNode;
class FbxProperty;
class BoneRecorder;
class MMDBone;
class MotionRecorder;
class VMDMotion;
class WorkerPool;

// Recorded transforms of one bake may take at most this many bytes; a
// longer motion is refused before anything is recorded.
inline constexpr u64 kBakeRecordLimit = 4ull << 30;

// The animation bake on a scene build: every motion becomes one animation
// stack on the skeleton, posed frame by frame by the motion with IK and
// physics, recorded, reduced to key tracks on the worker pool and written
// as linear curve keys. Works while the skeleton's top node has no parent
// node: that is how the top node is told apart.
class AnimationBake {
public:
    // `pool` turns the recordings into tracks; the process-wide pool when null.
    explicit AnimationBake(FbxSceneBuilder& builder, WorkerPool* pool = nullptr);

    // Every motion's stack in order, then the "Null" stack when
    // animNullAnimationFlag is set. False when a motion was refused.
    bool CreateAnimations(FbxNode* root);
    // One motion's stack; false when the motion was refused.
    bool CreateAnimation(FbxNode* root, const VMDMotion& motion);
    void CreateNullAnimation(FbxNode* root);

    // -1: the node is recorded and keyed; 0: not, but its children are
    // visited; 1: not, and its subtree is skipped.
    i32 ClassifyBoneAnimation(const FbxNode* node, const MMDBone* bone) const;
    // The number of nodes below `root` (itself included) that get keys.
    u32 CountAnimatedNodes(const FbxNode* root) const;

    // Records the subtree of `node` for frame `index`, parents first.
    bool RecordFrame(MotionRecorder& recorder, FbxNode* node, u32 index);
    // Writes the subtree's kept keys of frame `index`.
    void WriteKeys(FbxAnimLayer* layer, MotionRecorder& recorder, FbxNode* node, u32 index, bool first, bool last);
    // The recorded global of a bone that is not animated: rigidly attached
    // to its parent.
    void FollowParent(const FbxNode* node, MMDBone* bone);

    // The bone of a skeleton node (file bone or generated bone), or null.
    MMDBone* FindBone(const FbxNode* node) const;
    btTransform GetNodeGlobalMatrix(const FbxNode* node) const;
    btVector3 GetNodeOrigin(const FbxNode* node) const;
    // The bone's posed global: rest model point -> posed place.
    btTransform GetBoneWorldMatrix(MMDBone* bone) const;
    btTransform GetNodeWorldMatrix(const FbxNode* node) const;
    // The property's curve of `channel` on `layer`, made when missing.
    static FbxAnimCurve* GetAnimCurve(FbxProperty& property, FbxAnimLayer* layer, const char* channel);

    // Called after each frame is recorded, with the motion and the frame's
    // index; lets checks read the recorded globals (fbxGlobalMatrix).
    std::function<void(const VMDMotion& motion, u32 index)> frameRecorded;
    // Called with the motion time of every sub-step the frame loop poses.
    std::function<void(f64 t)> subStepPosed;

private:
    // One node of the walk, resolved once per motion: the nodes' bones,
    // classes, parents and tracks do not change while a motion is baked.
    struct PlannedNode {
        FbxNode* node = nullptr;
        MMDBone* bone = nullptr; // null: a node without a bone, only logged
        i32 c = 0;
        BoneRecorder* track = nullptr;
        NodeGlobal global;       // the node's recorded global from a frame's captures
        bool writesGlobal = true; // false: the bone keeps the global it has
        bool keysStreamed = false; // its keys are written as its track fills
        FbxAnimCurve* curves[6] = {}; // translation x, y, z, rotation x, y, z
    };

    // Resolves the subtree of `top` in walk order against `recorder`: the
    // plan, the bones to capture each frame and the recorded tracks.
    void PlanNodes(FbxNode* top, MotionRecorder& recorder);
    // The frame's transforms of the captured bones, in captureBones_ order.
    void CaptureFrame(btTransform* captures);
    // Sets every planned bone's recorded global (fbxGlobalMatrix) from a
    // frame's captures.
    void ApplyGlobals(const btTransform* captures);
    void LogMissingNodes() const;
    // The planned nodes' curves on `layer`, made once.
    void MakeCurves(FbxAnimLayer* layer);
    void WritePlannedKeys(FbxAnimLayer* layer, u32 index, bool first, bool last);
    void FollowParentBone(MMDBone* bone, MMDBone* parent) const;
    // `name`, or it with a numeric suffix when an earlier stack of this
    // export took it (logged, with the motion's path when there is one).
    StringW TakeStackName(const StringW& name, const StringW* motionPath);
    // The bone whose world matrix GetNodeWorldMatrix gives, or null.
    MMDBone* FindWorldBone(const FbxNode* node) const;

    // Visits the subtree of `top` parents first and in child order, as a
    // recursive walk would, without its depth limit: `visit` gets every node
    // that has a bone, with the bone and its class; the subtree below a node
    // of class 1 is not visited. A node without a bone is passed over with
    // its subtree, logged when `logMissing` is set and handed to `missing`.
    void WalkNodes(FbxNode* top, bool logMissing,
                   const std::function<void(FbxNode* node, MMDBone* bone, i32 c)>& visit,
                   const std::function<void(FbxNode* node)>& missing = {}) const;

    FbxSceneBuilder& builder_;
    WorkerPool* pool_;
    StackNames stackNames_; // the stack names of this export so far
    MMDBone* lowerBody_ = nullptr;
    std::vector<PlannedNode> plan_;
    // The planned nodes without a bone, in plan order: each frame logs
    // them without going over the whole plan.
    std::vector<const FbxNode*> missingNodes_;
    FbxAnimLayer* planLayer_ = nullptr; // the layer plan_'s curves belong to
    bool localAxis_ = false;
    // The bones whose transform a frame's globals follow from: the bind
    // transform, or the world transform with local axes.
    std::vector<MMDBone*> captureBones_;
    std::vector<RecordingStream::Track> tracks_;
    std::vector<std::size_t> trackNodes_; // the plan entry of each track
};

// The bake the entry hands to the scene build (AnimationBakeFunction).
bool BakeAnimations(FbxSceneBuilder& builder, FbxNode* root);

} // namespace VELMORA
