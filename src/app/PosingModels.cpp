/*
 * Imports the posing models from one shared read of the file, with at most one import running
 * ahead on its own thread. MakeAhead starts that thread, Take joins it and hands its model over or
 * else imports on the caller's thread, and Close joins it and drops what is left. The thread needs
 * lock_ to store its result, so the lock is let go before a join.
 */
#include "app/PosingModels.h"

#include <system_error>
#include <utility>

#include "foundation/Log.h"
#include "model/physics/PhysicsWorld.h"
#include "model/pose/PosingCopy.h"
#include "model/read/ModelFile.h"
#include "model/records/MMDModel.h"
#include "prepare/ModelImport.h"

namespace VELMORA {

PosingModels::PosingModels(std::shared_ptr<const ModelFile> file, const XMLConfig& readConfig, u8 physicsEnabled,
                           u32 count)
    : file_(std::move(file)), config_(readConfig), physicsEnabled_(physicsEnabled), count_(count)
{
}

PosingModels::~PosingModels()
{
    Close();
}

void PosingModels::MakeAhead()
{
    std::lock_guard<std::mutex> hold(lock_);
    if (startedAhead_)
        return;
    startedAhead_ = true;
    try {
        ahead_ = std::thread([this] {
            LogLines dropped;
            HoldLogLines(&dropped);
            std::shared_ptr<MMDModel> made;
            try {
                made = Make();
            } catch (...) {
                // Take makes the model again on its caller's thread.
            }
            // Reached after a throw as well, so the log is turned away from dropped before that
            // local goes out of scope.
            HoldLogLines(nullptr);
            std::lock_guard<std::mutex> hold(lock_);
            madeAhead_ = std::move(made);
        });
    } catch (const std::system_error&) {
        // No thread: every model is made when it is taken.
    }
}

std::shared_ptr<MMDModel> PosingModels::Take()
{
    std::thread ahead;
    {
        std::lock_guard<std::mutex> hold(lock_);
        // Moving the thread out under the lock gives it to one caller alone; a second Take at the
        // same moment finds nothing to join and makes its own model.
        ahead = std::move(ahead_);
    }
    if (ahead.joinable()) {
        ahead.join();
        std::shared_ptr<MMDModel> model;
        {
            std::lock_guard<std::mutex> hold(lock_);
            model = std::move(madeAhead_);
        }
        if (model)
            return model;
    }
    return Make();
}

void PosingModels::Close()
{
    std::thread ahead;
    {
        std::lock_guard<std::mutex> hold(lock_);
        ahead = std::move(ahead_);
    }
    if (ahead.joinable())
        ahead.join();
    std::lock_guard<std::mutex> hold(lock_);
    madeAhead_.reset();
    file_.reset();
}

std::shared_ptr<MMDModel> PosingModels::Make()
{
    std::shared_ptr<const ModelFile> file;
    {
        std::lock_guard<std::mutex> hold(lock_);
        // The copied pointer keeps the file alive through the import even if file_ is reset
        // meanwhile.
        file = file_;
    }
    if (!file)
        return nullptr;
    auto world = std::make_shared<PhysicsWorld>();
    world->Create(config_);
    auto model = std::make_shared<MMDModel>();
    if (!ImportModel(*model, config_, *file, physicsEnabled_, std::move(world)))
        return nullptr;
    ReleaseMeshData(*model);
    std::lock_guard<std::mutex> hold(lock_);
    // Failed imports have returned above and do not count. With count_ 2, the second success lets
    // the file go.
    if (++made_ >= count_)
        file_.reset();
    return model;
}

} // namespace VELMORA
