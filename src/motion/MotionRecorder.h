#pragma once

#include <memory>

#include "foundation/Array.h"
#include "foundation/Types.h"
#include "motion/BoneRecorder.h"

namespace VELMORA {

class MMDModel;
class WorkerPool;
class XMLConfig;

// The recordings of one bake: a BoneRecorder per model bone (file order)
// and one for the skeleton's top node. After the frames are recorded,
// Process turns every recording into key tracks on the worker pool, one
// recorder per item.
class MotionRecorder {
public:
    MotionRecorder() = default;
    MotionRecorder(const MotionRecorder&) = delete;
    MotionRecorder& operator=(const MotionRecorder&) = delete;

    // Takes the model and the scale and key tolerances of the
    // configuration; the recorders exist only when the model has its root
    // bone. `frameCount` is the last frame index the bake records.
    void Init(const XMLConfig& configuration, std::shared_ptr<MMDModel> model, u32 frameCount);

    // Makes the key tracks of every recorder that received frames, on the
    // process-wide pool or on `pool`, and returns when all are done.
    void Process(bool reduce);
    void Process(bool reduce, WorkerPool& pool);

    // The pool's item function: item i is workList[i]; the item equal to
    // the work list's count is the root recorder.
    void ProcessRange(u32 first, u32 count);

    // The recorder of bone index i; empty when i names no recorder.
    std::shared_ptr<BoneRecorder> GetTrack(i64 i) const;

    std::shared_ptr<MMDModel> model;
    u32 frameCount = 0;
    std::shared_ptr<BoneRecorder> root;
    Array<std::shared_ptr<BoneRecorder>> bones;
    Array<std::shared_ptr<BoneRecorder>> workList;
    u8 keyReduction = 0;
    u8 rotationOrderToZXY = 0;
};

} // namespace VELMORA
