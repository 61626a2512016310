#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include <LinearMath/btTransform.h>

#include "export/FbxSceneBuilder.h"
#include "foundation/Log.h"
#include "foundation/String.h"
#include "foundation/Types.h"
#include "motion/BakeGlobals.h"
#include "motion/BakeRange.h"
#include "motion/MotionStackName.h"
#include "motion/RecordingStream.h"

namespace VELMORA {

class FbxAnimCurve;
class FbxAnimLayer;
class FbxNode;
class FbxProperty;
class BoneRecorder;
class MMDBone;
class MMDModel;
class MotionRecorder;
class VMDMotion;
class WorkerPool;

// Recorded transforms of one bake may take at most this many bytes; a
// longer motion is refused before anything is recorded.
inline constexpr u64 kBakeRecordLimit = 4ull << 30;
// A bake may take at most this many frames, whatever its size: far above
// any real motion (9.7 hours at 30 frames a second), it bounds the time a
// bake takes as kBakeRecordLimit bounds its memory. A longer motion is
// refused in the same way.
inline constexpr u64 kBakeFrameLimit = u64{1} << 20;
// The motions baked side by side may together take at most this many bytes
// from when they start until their stacks are written: each its recorded
// transforms (counted as for kBakeRecordLimit) and its own model
// (modelInstanceBytes). The first of them always starts, so a motion that
// alone needs more is baked on its own.
inline constexpr u64 kBakeInFlightBudget = 4ull << 30;

// The bytes of recorded transforms one animated node takes per frame, as
// the size checks count them.
inline constexpr u64 kBakeNodeFrameBytes = sizeof(btTransform);
// The bytes of recorded transforms a bake of `frames` frames of `nodes`
// animated nodes needs (kBakeNodeFrameBytes each), saturated at the
// largest u64.
u64 BakeRecordBytes(u64 frames, u64 nodes);

// Whether a bake of `frames` frames of `nodes` keyed nodes may be made, or
// the limit it passes; the frame limit is checked first.
enum class BakeLength { kFits, kTooManyFrames, kTooManyBytes };
BakeLength CheckBakeLength(u64 frames, u64 nodes);

// A model for one motion's bake: parsed from the read of the model's files
// that the scene's model came from (its bones stand for the scene's by
// index) and set up as the scene's model was, with its own physics world,
// and posed by nothing yet. Null when it cannot be made.
using ModelInstanceFunction = std::function<std::shared_ptr<MMDModel>()>;

// The animation bake on a scene build: every motion becomes one animation
// stack on the skeleton, posed frame by frame by the motion with IK and
// physics, recorded, reduced to key tracks on the worker pool and written
// as linear curve keys. Works while the skeleton's top node has no parent
// node: that is how the top node is told apart.
//
// Every motion is posed on a model of its own, made for it by
// `modelInstance`, so that its stack does not depend on the motions before
// it, and the motions are posed side by side: up to the pool's thread count
// at once, fewer when their frames and models would pass kBakeInFlightBudget.
// Their stacks are written to the scene on the calling thread in motion
// order, each motion's log lines as one group in the same order, so the
// scene and the log are the same whatever the thread count. With a test
// hook set they are posed one at a time. A motion whose model cannot be
// made (no `modelInstance`, or it gives none) fails.
class AnimationBake {
public:
    // `pool` turns the recordings into tracks; the process-wide pool when null.
    explicit AnimationBake(FbxSceneBuilder& builder, WorkerPool* pool = nullptr);
    ~AnimationBake();

    // Every motion's stack in order, then the "Null" stack when
    // animNullAnimationFlag is set; that stack keeps its name, a motion of
    // the same name takes a suffix. Every motion's length and size are
    // checked first (kBakeFrameLimit, kBakeRecordLimit): when one is too
    // long to bake, nothing is baked, the builder's animationsRefused is
    // set and the result is false. False as
    // well when a motion failed to bake: the motions after it in order are
    // then neither started nor written.
    bool CreateAnimations(FbxNode* root);
    void CreateNullAnimation(FbxNode* root);

    // -1: the node is recorded and keyed; 0: not, but its children are
    // visited; 1: not, and its subtree is skipped.
    i32 ClassifyBoneAnimation(const FbxNode* node, const MMDBone* bone) const;
    // The number of nodes below `root` (itself included) that get keys.
    u32 CountAnimatedNodes(const FbxNode* root) const;

    // The bone of a skeleton node (file bone or generated bone), or null.
    MMDBone* FindBone(const FbxNode* node) const;
    // The property's curve of `channel` on `layer`, made when missing.
    static FbxAnimCurve* GetAnimCurve(FbxProperty& property, FbxAnimLayer* layer, const char* channel);

    // Called after each frame is recorded, with the motion and the frame's
    // index; lets checks read the recorded globals (fbxGlobalMatrix).
    std::function<void(const VMDMotion& motion, u32 index)> frameRecorded;
    // Called with the motion time of every sub-step the frame loop poses.
    std::function<void(f64 t)> subStepPosed;
    // Makes each motion's own model; see the class comment.
    ModelInstanceFunction modelInstance;
    // About the bytes each model that modelInstance makes takes: counted,
    // with each motion's recorded transforms, against kBakeInFlightBudget.
    u64 modelInstanceBytes = 0;

private:
    enum class Prepared { kSkipped, kRefused, kReady };
    // kAbandoned: stopped part-way because a motion before it failed; it is
    // never written, as the failed one ends the writing.
    enum class Outcome { kRecorded, kOutOfMemory, kNoModel, kAbandoned };

    // The part of one motion's bake on the calling thread before posing:
    // its name and size check, recorder and plan. Logs into `log_`.
    Prepared PrepareMotion(FbxNode* root, const VMDMotion& motion);
    // Poses and records the prepared motion on its own model, on any
    // thread. Logs into `log_`.
    void RecordMotion();
    // The recording ran out of memory: the motion fails, with a message
    // naming it.
    void FailOutOfMemory();
    // Writes the recorded motion's log lines and its stack to the scene, on
    // the calling thread; false when the recording failed.
    bool WriteMotion();
    // Runs the prepared bakes and writes their stacks in order.
    bool BakeMotions(std::vector<std::unique_ptr<AnimationBake>>& bakes);
    // A bake of one motion with this bake's hooks, model source and stack
    // names.
    std::unique_ptr<AnimationBake> MotionBake() const;
    // Where each capture of the plan is read on `model`: its bone of the
    // same place, or null for a bone the model lacks (one the export names
    // made, which nothing poses).
    void ResolveCaptures(MMDModel& model);
    // The transforms of the captured bones that nothing poses, read once on
    // the calling thread, for the models that lack them.
    void FixCaptures();
    // The frame's transforms of the captured bones, in captureBones_ order.
    void CaptureResolved(btTransform* captures) const;

    // One node of the walk, resolved once per motion: the nodes' bones,
    // classes, parents and tracks do not change while a motion is baked.
    struct PlannedNode {
        FbxNode* node = nullptr;
        MMDBone* bone = nullptr; // null: a node without a bone, only logged
        i32 c = 0;
        BoneRecorder* track = nullptr;
        NodeGlobal global;       // the node's recorded global from a frame's captures
        bool writesGlobal = true; // false: the bone keeps the global it has
        FbxAnimCurve* curves[6] = {}; // translation x, y, z, rotation x, y, z
    };

    // Resolves the subtree of `top` in walk order against `recorder`: the
    // plan, the bones to capture each frame and the recorded tracks.
    void PlanNodes(FbxNode* top, MotionRecorder& recorder);
    // Sets every planned bone's recorded global (fbxGlobalMatrix) from a
    // frame's captures.
    void ApplyGlobals(const btTransform* captures);
    void LogMissingNodes() const;
    // The planned nodes' curves on `layer`, made once.
    void MakeCurves(FbxAnimLayer* layer);
    void WritePlannedKeys(FbxAnimLayer* layer, u32 index, bool first, bool last);
    // `name`, or it with a numeric suffix when an earlier stack of this
    // export took it (logged with the motion's path).
    StringW TakeStackName(const StringW& name, const StringW& motionPath);
    // The bone whose posed global an animated node records: a file bone's
    // own, a generated bone's nearest file-bone ancestor; null for the root
    // bone and nodes without bone.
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
    // The stack names of this export so far; the bake of each motion takes
    // its name from the set of the bake that runs them all.
    StackNames ownStackNames_;
    StackNames* stackNames_ = &ownStackNames_;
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

    // One motion's bake between PrepareMotion and WriteMotion.
    const VMDMotion* motion_ = nullptr;
    StringW name_;
    BakeRange range_;
    u64 recordBytes_ = 0;
    u64 inFlightBytes_ = 0; // counted against kBakeInFlightBudget while it runs
    std::unique_ptr<MotionRecorder> recorder_;
    std::shared_ptr<MMDModel> posed_;     // the model the motion is posed on
    std::vector<MMDBone*> captureFrom_;   // per capture: the posed model's bone, or null
    std::vector<btTransform> fixedCaptures_; // per capture without a bone
    std::vector<btTransform> lastCaptures_;  // the last frame's
    Outcome outcome_ = Outcome::kRecorded;
    // This motion's place on the command line, and the place of the first
    // motion that failed (the count while none has), shared by the bakes of
    // one export: a motion after a failed one stops at its next frame.
    std::size_t order_ = 0;
    const std::atomic<std::size_t>* firstFailed_ = nullptr;
    LogLines log_;
};

} // namespace VELMORA
