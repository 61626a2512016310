#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "config/XMLConfig.h"
#include "foundation/TextConvert.h"
#include "model/records/MMDModel.h"
#include "model/physics/PhysicsWorld.h"
#include "support/ImportModelAt.h"
#include "support/LogCapture.h"

namespace VELMORA {

inline std::string TestDataPath()
{
    return VELMORA_TESTDATA_DIR;
}

inline bool HaveTestData()
{
    return std::filesystem::is_directory(TestDataPath());
}

// A real test model read with a configuration (post-load pass included);
// the model is emptied and released before its physics world.
struct LoadedModel {
    std::shared_ptr<PhysicsWorld> world;
    std::unique_ptr<MMDModel> model;
    std::vector<std::string> log;

    // `relative` is under the shared test data folder. False when it cannot
    // be read.
    bool Load(const std::string& relative, const XMLConfig& config)
    {
        world = std::make_shared<PhysicsWorld>();
        world->Create(config);
        model = std::make_unique<MMDModel>();
        const std::string path = TestDataPath() + "/" + relative;
        LogCapture capture;
        const bool ok =
            ImportModelAt(*model, config, FromUtf8(path.c_str(), static_cast<u32>(path.size())), 0, world);
        log = capture.lines;
        return ok;
    }

    ~LoadedModel()
    {
        if (model)
            model->Clear();
        model.reset();
        world.reset();
    }
};

} // namespace VELMORA
