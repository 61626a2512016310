#pragma once

#include <memory>
#include <mutex>
#include <thread>

#include "config/XMLConfig.h"
#include "foundation/Types.h"

namespace VELMORA {

class MMDModel;
class ModelFile;

// The models the motions are baked on, one per motion: each parsed from the
// one read of the model's files, with the configuration the scene's model
// was read with, and without the mesh, which posing does not read
// (ReleaseMeshData). The first can be made ahead on a thread of its own
// while the run goes on with the scene's model, so that a motion does not
// wait for its model. The read is let go once `count` models are made.
class PosingModels {
public:
    PosingModels(std::shared_ptr<const ModelFile> file, const XMLConfig& readConfig, u8 physicsEnabled, u32 count);
    // Waits for the model made ahead; Close.
    ~PosingModels();
    PosingModels(const PosingModels&) = delete;
    PosingModels& operator=(const PosingModels&) = delete;

    // Starts making one model ahead; its log lines are dropped (the scene's
    // model logged the same). Once only.
    void MakeAhead();
    // A model for one motion, on any thread: the one made ahead while no
    // one has taken it, else one made now on the calling thread, which
    // logs as the import does. Null when it cannot be made.
    std::shared_ptr<MMDModel> Take();
    // No model is needed any more: the read of the files is let go, and
    // Take gives null from now on.
    void Close();

private:
    std::shared_ptr<MMDModel> Make();

    std::shared_ptr<const ModelFile> file_; // set until Close or count_ models are made
    const XMLConfig config_;
    const u8 physicsEnabled_;
    const u32 count_;
    u32 made_ = 0;
    std::mutex lock_; // never held while ahead_ is joined
    bool startedAhead_ = false;
    std::thread ahead_;
    std::shared_ptr<MMDModel> madeAhead_; // by ahead_, taken once it is joined
};

} // namespace VELMORA
