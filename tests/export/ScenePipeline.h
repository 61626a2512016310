#pragma once

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "config/ConfigSetup.h"
#include "config/XMLConfig.h"
#include "export/ExportFbx.h"
#include "foundation/Array.h"
#include "foundation/TextConvert.h"
#include "model/records/MMDModel.h"
#include "model/physics/PhysicsWorld.h"
#include "motion/VMDMotion.h"
#include "prepare/ExportNames.h"
#include "support/ImportModelAt.h"

namespace VELMORA {

// What a run does up to and including its FBX export, for a command line
// such as {"program", "model.pmx", "-o", "out.fbx", "-conf", "extra.xml"}:
// the configuration, the import, the motions, the effective scale, the
// export names and ExportFbx with `bake`. The run's FBX manager must exist.
// False when the model or a motion cannot be read or the export fails.
// `inspect`, when given, sees the prepared model after the export.
inline bool ConvertModelToFbx(const std::vector<std::string>& commandLine, const AnimationBakeFunction& bake = {},
                              const std::function<void(const MMDModel&, const XMLConfig&)>& inspect = {})
{
    Array<StringW> args;
    for (const std::string& arg : commandLine)
        args.PushBack(FromUtf8(arg.c_str(), static_cast<u32>(arg.size())));
    const CommandLine line = ParseCommandLine(args);

    XMLConfig config;
    BuildConfiguration(ConfigPathsOf(line), config);
    auto world = std::make_shared<PhysicsWorld>();
    world->Create(config);
    auto model = std::make_shared<MMDModel>();
    bool written = false;
    MotionList motions;
    bool read = ImportModelAt(*model, config, line.modelPath, config.bulletPhysics.enabled != 0 ? 1 : 0, world);
    for (const StringW& path : line.motionPaths) {
        auto motion = std::make_shared<VMDMotion>();
        read = read && motion->Load(path);
        motions.PushBack(motion);
    }
    if (read) {
        ApplyEffectiveScale(config, model->boundingBoxSize.y());
        PrepareMorphNames(*model, config);
        PrepareMaterialNames(*model, config);
        PrepareBoneNames(*model, config);
        written = ExportFbx(model, motions, config, bake).saved;
        if (inspect)
            inspect(*model, config);
    }
    model->Clear();
    return written;
}

} // namespace VELMORA
