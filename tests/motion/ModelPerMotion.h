#pragma once

#include <memory>

#include "config/XMLConfig.h"
#include "export/FbxSceneBuilder.h"
#include "model/physics/PhysicsWorld.h"
#include "model/read/ModelFile.h"
#include "model/records/MMDModel.h"
#include "motion/AnimationBake.h"
#include "prepare/ModelImport.h"

namespace VELMORA {

// Each motion's model for the bake, made as a run makes it: parsed from one
// read of the scene's model file with `readConfig` (the configuration the
// scene's model was read with, before the effective scale), its physics
// set up with the scene's configuration.
inline ModelInstanceFunction ModelPerMotion(const FbxSceneBuilder& builder, const XMLConfig& readConfig)
{
    const std::shared_ptr<const ModelFile> file = ModelFile::Read(builder.model->filePath);
    return [&builder, readConfig, file]() -> std::shared_ptr<MMDModel> {
        if (!file)
            return nullptr;
        auto world = std::make_shared<PhysicsWorld>();
        world->Create(readConfig);
        auto model = std::make_shared<MMDModel>();
        const u8 physicsEnabled = readConfig.bulletPhysics.enabled != 0 ? 1 : 0;
        if (!ImportModel(*model, readConfig, *file, physicsEnabled, std::move(world)))
            return nullptr;
        model->SetupPhysics(*builder.configuration);
        return model;
    };
}

} // namespace VELMORA
