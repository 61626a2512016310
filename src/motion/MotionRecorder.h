#pragma once

#include <memory>

#include "foundation/Array.h"
#include "foundation/Types.h"
#include "motion/BoneRecorder.h"

namespace VELMORA {

class MMDModel;
class XMLConfig;

// The recordings of one bake: a BoneRecorder per model bone (file order)
// and one for the skeleton's top node.
class MotionRecorder {
public:
    MotionRecorder() = default;
    MotionRecorder(const MotionRecorder&) = delete;
    MotionRecorder& operator=(const MotionRecorder&) = delete;

    // Takes the model and the scale and key tolerances of the
    // configuration; the recorders exist only when the model has its root
    // bone. The tracks are sized when the bake begins (BoneRecorder::BeginTracks).
    void Init(const XMLConfig& configuration, std::shared_ptr<MMDModel> model);

    // The recorder of bone index i; empty when i names no recorder.
    std::shared_ptr<BoneRecorder> GetTrack(i64 i) const;

    std::shared_ptr<MMDModel> model;
    std::shared_ptr<BoneRecorder> root;
    Array<std::shared_ptr<BoneRecorder>> bones;
    u8 rotationOrderToZXY = 0;
};

} // namespace VELMORA
