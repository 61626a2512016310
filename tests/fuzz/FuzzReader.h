#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "config/XMLConfig.h"
#include "foundation/ByteStream.h"
#include "foundation/Log.h"
#include "model/records/MMDBone.h"
#include "model/records/MMDModel.h"
#include "model/physics/PhysicsWorld.h"
#include "model/records/TextureStore.h"

namespace VELMORA {

// One model reader run over fuzzer input, the way the import sets it up:
// default configuration, a physics world kept for the whole run, a model
// emptied after every input. Texture names look into a folder that does not
// exist, so no input opens a file.
class FuzzReader {
public:
    FuzzReader()
    {
        SetLogSink([](const char*, std::size_t) {});
        config_.globalSettings.Validate();
        config_.bulletPhysics.Validate();
        world_ = std::make_shared<PhysicsWorld>();
        world_->Create(config_);
    }

    template <typename Read>
    void Run(const std::uint8_t* data, std::size_t size, Read read)
    {
        if (size > 0xFFFFFFFFu)
            return;
        ByteStream stream;
        stream.WriteBytes(data, static_cast<u32>(size));
        auto model = std::make_shared<MMDModel>();
        model->SetSettings(config_.globalSettings);
        model->physicsSettings = config_.bulletPhysics;
        model->SetFolderPath(StringW(u"/nonexistent-velmora-fuzz"));
        model->SetPhysicsWorld(world_);
        model->SetRootBone(std::make_shared<MMDBone>(model.get()));
        model->SetTextureStore(std::make_shared<TextureStore>());
        read(*model, config_, stream);
        model->Clear();
    }

private:
    XMLConfig config_;
    std::shared_ptr<PhysicsWorld> world_;
};

} // namespace VELMORA
