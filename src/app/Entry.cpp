#include "app/Entry.h"

#include <cstring>
#include <memory>

#include "app/CommandLine.h"
#include "config/ConfigSetup.h"
#include "app/Mecab.h"
#include "export/ExportFbx.h"
#include "export/FbxSave.h"
#include "export/WriteModelBytes.h"
#include "export/WriteModelXml.h"
#include "foundation/Log.h"
#include "foundation/WorkerPool.h"
#include "foundation/TextConvert.h"
#include "model/MMDImporter.h"
#include "prepare/ModelImport.h"
#include "model/MMDModel.h"
#include "model/PhysicsWorld.h"
#include "motion/AnimationBake.h"
#include "motion/VMDMotion.h"
#include "motion/WriteAnimBytes.h"
#include "prepare/ExportNames.h"

namespace VELMORA {
namespace {

void WaitForKey(const CommandLine& line, std::FILE* input)
{
    if (!line.waitFlag)
        return;
    LogPrintf(kLogConsole, "Press any key.");
    std::fgetc(input);
}

// A run that stops before exporting: the pool and the analysis library are
// left to process exit.
int EndEarly(const CommandLine& line, std::FILE* input)
{
    WaitForKey(line, input);
    return 1;
}

} // namespace

int Run(const Array<StringW>& args, std::FILE* input)
{
    // Usage end: nothing is created and no file is touched.
    if (args.Count() < 2) {
        LogPrintf(kLogConsole, "velmora build: %s %s", __DATE__, __TIME__);
        LogPrintf(kLogConsole, "velmora <input.pmx> <input.vmd> <input.vmd> ...");
        return 1;
    }

    MecabInitialize();

    const CommandLine line = ParseCommandLine(args);

    XMLConfig config;
    BuildConfiguration(ConfigPathsOf(line), config);

    // The world and the model are shared: the model keeps a second
    // reference to the world, so the model always goes first.
    auto world = std::make_shared<PhysicsWorld>();
    world->Create(config);

    auto model = std::make_shared<MMDModel>();
    const u8 physicsEnabled = config.bulletPhysics.enabled != 0 ? 1 : 0;
    if (!ImportModel(*model, config, line.modelPath, physicsEnabled, world)) {
        LogPrintfW(kLogConsole, u"Can't open pmd/pmx file. %s", line.modelPath.CStr());
        model.reset();
        world.reset();
        return EndEarly(line, input);
    }

    // One motion that cannot be read ends the run before anything is written.
    MotionList motions;
    for (const StringW& path : line.motionPaths) {
        auto motion = std::make_shared<VMDMotion>();
        if (!motion->Load(path)) {
            LogPrintfW(kLogConsole, u"Don't open vmd file. %s", path.CStr());
            motion.reset();
            motions.Release();
            model.reset();
            world.reset();
            return EndEarly(line, input);
        }
        motions.PushBack(motion);
        LogPrintfW(kLogConsole, u"Open VMD %s", path.CStr());
    }

    ApplyEffectiveScale(config, model->boundingBoxSize.y());

    model->SetupPhysics(config);
    PrepareMorphNames(*model, config);
    PrepareMaterialNames(*model, config);
    PrepareBoneNames(*model, config);

    PrintConfigSummary(config);

    if (!CreateFbxManager()) {
        LogPrintf(kLogConsole, "Unable to create the FBX SDK manager");
        motions.Release();
        model.reset();
        world.reset();
        return EndEarly(line, input);
    }

    // Every export runs even when an earlier one failed; a failure still
    // shows in the exit code.
    bool exportsOk = true;
    LogPrintf(kLogConsole, "Export FBX.");
    if (!ExportFbx(model, motions, config, BakeAnimations)) {
        LogPrintfW(kLogConsole, u"[Error] Export failed. %s", FbxOutputPath(config).CStr());
        exportsOk = false;
    }
    // The side files name their own file when they fail.
    for (const auto& motion : motions) {
        LogPrintf(kLogConsole, "Export anim.bytes.");
        exportsOk = WriteAnimBytes(*motion, config) && exportsOk;
    }
    LogPrintf(kLogConsole, "Export model.xml.");
    exportsOk = WriteModelXml(*model, config) && exportsOk;
    LogPrintf(kLogConsole, "Export model.bytes.");
    exportsOk = WriteModelBytes(*model, config) && exportsOk;
    exportsOk = WriteExtraBytes(*model, config) && exportsOk;
    LogPrintf(kLogConsole, "End of export.");

    DestroyFbxManager();
    model->Clear();
    model.reset();
    MecabRelease();
    WaitForKey(line, input);
    GetWorkerPool().Stop();
    motions.Release();
    world.reset();
    return exportsOk ? 0 : 1;
}

int RunMain(int argc, char** argv)
{
    Array<StringW> args;
    for (int i = 0; i < argc; ++i)
        args.PushBack(PathFromNative(argv[i], static_cast<u32>(std::strlen(argv[i]))));
    return Run(args);
}

} // namespace VELMORA
