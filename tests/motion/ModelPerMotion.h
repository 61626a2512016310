#pragma once

#include <memory>

#include "config/XMLConfig.h"
#include "export/FbxSceneBuilder.h"
#include "model/physics/PhysicsWorld.h"
#include "model/records/MMDModel.h"
#include "motion/AnimationBake.h"
#include "prepare/ModelImport.h"

namespace VELMORA {

// Each motion's model for the bake, made as a run makes it: the scene's
// model file read again with `readConfig` (the configuration the scene's
// model was read with, before the effective scale), its physics set up
// with the scene's configuration.
inline ModelInstanceFunction ModelPerMotion(const FbxSceneBuilder& builder, const XMLConfig& readConfig)
{
    return [&builder, readConfig]() -> std::shared_ptr<MMDModel> {
        auto world = std::make_shared<PhysicsWorld>();
        world->Create(readConfig);
        auto model = std::make_shared<MMDModel>();
        const u8 physicsEnabled = readConfig.bulletPhysics.enabled != 0 ? 1 : 0;
        if (!ImportModel(*model, readConfig, builder.model->filePath, physicsEnabled, std::move(world)))
            return nullptr;
        model->SetupPhysics(*builder.configuration);
        return model;
    };
}

} // namespace VELMORA
