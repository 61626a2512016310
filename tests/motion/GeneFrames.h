#pragma once

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "config/XMLConfig.h"
#include "foundation/TextConvert.h"
#include "model/records/MMDBone.h"
#include "model/records/MMDModel.h"
#include "model/pose/ModelFrameDriver.h"
#include "model/physics/PhysicsWorld.h"
#include "motion/MotionController.h"
#include "motion/VMDMotion.h"
#include "support/ImportModelAt.h"
#include "support/LogCapture.h"

namespace VELMORA {

// Gene_light.pmx under 26_mortifying.vmd, read and driven frame by frame as
// a run bakes a motion. Shared by the physics tests, the determinism tool
// and the frame-update benchmark.
class GeneFrames {
public:
    GeneFrames() = default;
    GeneFrames(const GeneFrames&) = delete;
    GeneFrames& operator=(const GeneFrames&) = delete;
    ~GeneFrames()
    {
        controller.reset();
        if (model)
            model->Clear();
        model.reset();
        world.reset();
    }

    static std::string DataPath(const std::string& relative)
    {
        return std::string(VELMORA_TESTDATA_DIR) + "/" + relative;
    }

    static bool DataPresent()
    {
        return std::filesystem::exists(DataPath("gene/Gene_light.pmx")) &&
               std::filesystem::exists(DataPath("gene/motion/26_mortifying.vmd"));
    }

    // Reads model and motion with physics on or off (the `enabled` key of
    // `bulletPhysics`), rebuilds the physics as the entry does and warms up
    // at frame 0. False when a file could not be read.
    bool Load(bool physics)
    {
        config.globalSettings.Validate();
        config.bulletPhysics.Validate();
        config.bulletPhysics.enabled = physics ? 1 : 0;
        world = std::make_shared<PhysicsWorld>();
        world->Create(config);
        model = std::make_shared<MMDModel>();
        LogCapture quiet;
        if (!ImportModelAt(*model, config, Wide(DataPath("gene/Gene_light.pmx")), physics ? 1 : 0, world))
            return false;
        if (!motion.Load(Wide(DataPath("gene/motion/26_mortifying.vmd"))))
            return false;
        controller = std::make_unique<MotionController>(config, model.get(), &motion);
        pose = [this](f64 t) { controller->Update(t); };
        rate = GetMotionStepRate(config, *model);
        model->SetupPhysics(config);
        WarmUpModel(config, *model, pose, 0);
        return true;
    }

    // Frame f of the motion, frame 0 being the start.
    void Frame(u32 f) { RunModelFrame(*model, pose, rate, f, 0); }

    // The motion's frames repeated: frame f poses f modulo (maxFrame + 1).
    // A wrap starts a fresh controller, as the IK switches only run forward.
    void LoopedFrame(u32 f)
    {
        const u32 length = motion.maxFrame + 1;
        const u32 local = f % length;
        if (local == 0 && f != 0)
            controller = std::make_unique<MotionController>(config, model.get(), &motion);
        RunModelFrame(*model, pose, rate, local, 0);
    }

    XMLConfig config;
    std::shared_ptr<PhysicsWorld> world;
    std::shared_ptr<MMDModel> model;
    VMDMotion motion;
    std::unique_ptr<MotionController> controller;
    FramePoser pose;
    MotionStepRate rate;

private:
    static StringW Wide(const std::string& utf8) { return FromUtf8(utf8.c_str(), static_cast<u32>(utf8.size())); }
};

// FNV-1a over the x, y, z floats of every bone's world basis and origin.
inline u64 HashBoneWorlds(MMDModel& model, u64 hash = 1469598103934665603ull)
{
    auto add = [&hash](f32 v) {
        u32 bits;
        std::memcpy(&bits, &v, 4);
        for (int i = 0; i < 4; ++i) {
            hash ^= (bits >> (8 * i)) & 0xFFu;
            hash *= 1099511628211ull;
        }
    };
    for (const std::shared_ptr<MMDBone>& bone : model.bones) {
        const btTransform& t = bone->GetWorldTransform();
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                add(t.getBasis()[r][c]);
        for (int c = 0; c < 3; ++c)
            add(t.getOrigin()[c]);
    }
    return hash;
}

} // namespace VELMORA
