// Poses Gene by 26_mortifying frame after frame and prints what one
// evaluation of the morphs, the bone passes and the IK costs, without
// physics.
//
//   bench_pose [testdata folder]     (default: ../shared/testdata beside the source tree)

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "config/ConfigSetup.h"
#include "config/XMLConfig.h"
#include "foundation/TextConvert.h"
#include "model/records/MMDModel.h"
#include "model/physics/PhysicsWorld.h"
#include "model/PoseDriver.h"
#include "motion/MotionController.h"
#include "motion/VMDMotion.h"
#include "support/ImportModelAt.h"

using namespace VELMORA;

namespace {

// The length goes along with the bytes, so the UTF-8 path is converted by its size and not by a
// search for its end.
StringW Path(const std::string& path)
{
    return FromUtf8(path.c_str(), static_cast<u32>(path.size()));
}

} // namespace

int main(int argc, char** argv)
{
    const std::string data = argc > 1 ? argv[1] : VELMORA_TESTDATA_DIR;
    XMLConfig config;
    config.globalSettings.Validate();
    ApplyDependentFlags(config.globalSettings);
    config.bulletPhysics.Validate();
    // Both models are imported into this one world, which is created once from the configuration
    // and outlives them.
    auto world = std::make_shared<PhysicsWorld>();
    world->Create(config);

    VMDMotion motion;
    if (!motion.Load(Path(data + "/gene/motion/26_mortifying.vmd")))
        return 1;
    for (const char* file : {"gene/Gene_light.pmx", "gene/Gene_light.pmd"}) {
        auto model = std::make_shared<MMDModel>();
        if (!ImportModelAt(*model, config, Path(data + "/" + file), 0, world))
            return 1;
        // The controller gets a bare pointer to the model. It is declared after the shared
        // pointer, so it is destroyed first in every round of the loop.
        MotionController controller(config, model.get(), &motion);

        // Two passes over the motion; the second is timed.
        double evaluate = 0, pose = 0;
        u32 evaluations = 0;
        for (int round = 0; round < 2; ++round) {
            // Clearing the totals at the start of each round discards the first pass, which thus
            // serves as a warm-up.
            evaluate = pose = 0;
            evaluations = 0;
            for (u32 frame = 0; frame <= motion.maxFrame; ++frame) {
                // Half frames make the controller work between keys as well as on them. With
                // maxFrame 99 the times run from 0 to 99.5, 200 evaluations in all; even maxFrame
                // 0 gives two, so the averages never divide by zero.
                for (f64 t : {f64(frame), frame + 0.5}) {
                    const auto start = std::chrono::steady_clock::now();
                    // The clearing is counted with the controller's time, not with the bones and
                    // IK.
                    ClearAllMotion(*model);
                    controller.Update(t);
                    const auto posed = std::chrono::steady_clock::now();
                    EvaluateFrame(*model);
                    const auto done = std::chrono::steady_clock::now();
                    pose += std::chrono::duration<double, std::micro>(posed - start).count();
                    evaluate += std::chrono::duration<double, std::micro>(done - posed).count();
                    ++evaluations;
                }
            }
        }
        std::printf("%s: %u evaluations (%u frames, two per frame); morphs + bones + IK %.2f us per evaluation "
                    "(motion controller %.2f us)\n",
                    file, evaluations, motion.maxFrame + 1, evaluate / evaluations, pose / evaluations);
        model->Clear();
    }
    return 0;
}
