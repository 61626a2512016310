#include "app/Entry.h"

#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>

#include "app/CommandLine.h"
#include "config/ConfigSetup.h"
#include "app/Mecab.h"
#include "app/PosingModels.h"
#include "export/ExportFbx.h"
#include "export/FbxSceneBuilder.h"
#include "export/FbxSave.h"
#include "export/WriteModelBytes.h"
#include "export/WriteModelXml.h"
#include "foundation/Log.h"
#include "foundation/OutOfMemory.h"
#include "foundation/ReplacingFile.h"
#include "foundation/WorkerPool.h"
#include "foundation/TextConvert.h"
#include "model/pose/PosingCopy.h"
#include "model/read/ModelFile.h"
#include "prepare/ModelImport.h"
#include "model/records/MMDModel.h"
#include "model/physics/PhysicsWorld.h"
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

// A model parsed from the model file's one read, with a physics world of
// its own, which the model holds; null when it cannot be read.
std::shared_ptr<MMDModel> ReadModel(const XMLConfig& config, const ModelFile& file, u8 physicsEnabled)
{
    auto world = std::make_shared<PhysicsWorld>();
    world->Create(config);
    auto model = std::make_shared<MMDModel>();
    if (!ImportModel(*model, config, file, physicsEnabled, std::move(world)))
        return nullptr;
    return model;
}

// A run that could not get memory somewhere has failed, whatever the step
// that met it made of it: one line, and nothing is put in place.
bool FailedForMemory()
{
    if (!OutOfMemoryNoted())
        return false;
    LogPrintf(kLogConsole, "%s", kOutOfMemoryLine);
    return true;
}

int Convert(const Array<StringW>& args, std::FILE* input, WorkerPool* bakePool,
            const std::function<void()>& beforeBake)
{
    // Usage end: nothing is created and no file is touched.
    if (args.Count() < 2) {
        LogPrintf(kLogConsole, "velmora build: %s %s", __DATE__, __TIME__);
        LogPrintf(kLogConsole, "velmora <input.pmx> <input.vmd> <input.vmd> ...");
        return 1;
    }

    MecabInitialize();

    const CommandLine line = ParseCommandLine(args);
    ReportIgnoredArguments(line);

    XMLConfig config;
    BuildConfiguration(ConfigPathsOf(line), config);

    // Each motion is baked on a model of its own, parsed from the same read
    // of the model's files and set up as this one is: the configuration as
    // it is before the effective scale is applied is kept for reading them.
    // The run does not depend on the files after this read.
    const XMLConfig readConfig = config;
    const u8 physicsEnabled = config.bulletPhysics.enabled != 0 ? 1 : 0;
    std::shared_ptr<const ModelFile> modelFile = ModelFile::Read(line.modelPath);
    std::shared_ptr<MMDModel> model = modelFile ? ReadModel(config, *modelFile, physicsEnabled) : nullptr;
    if (!model) {
        LogPrintfW(kLogConsole, u"Can't open pmd/pmx file. %s", line.modelPath.CStr());
        // The reason, when it was memory rather than the file.
        FailedForMemory();
        return EndEarly(line, input);
    }
    // With several motions, theirs are parsed from the same read, which is
    // let go once they are made; the first is made while the run goes on
    // with this one. A single motion has none before it: it is baked on this
    // model, at rest until then, and no other is made.
    const bool modelPerMotion = line.motionPaths.Count() > 1;
    PosingModels posingModels(modelPerMotion ? std::move(modelFile) : nullptr, readConfig, physicsEnabled,
                              line.motionPaths.Count());
    modelFile.reset();
    if (modelPerMotion)
        posingModels.MakeAhead();

    // One motion that cannot be read ends the run before anything is written.
    MotionList motions;
    // An early end from here on: what exists goes, the model before its
    // world (which it holds).
    const auto endEarly = [&] {
        DestroyFbxManager();
        motions.Release();
        model.reset();
        return EndEarly(line, input);
    };
    for (const StringW& path : line.motionPaths) {
        auto motion = std::make_shared<VMDMotion>();
        if (!motion->Load(path)) {
            LogPrintfW(kLogConsole, u"Don't open vmd file. %s", path.CStr());
            FailedForMemory();
            motion.reset();
            return endEarly();
        }
        motions.PushBack(motion);
        LogPrintfW(kLogConsole, u"Open VMD %s", path.CStr());
    }

    if (FailedForMemory())
        return endEarly();

    ApplyEffectiveScale(config, model->boundingBoxSize.y());

    model->SetupPhysics(config);
    PrepareMorphNames(*model, config);
    PrepareMaterialNames(*model, config);
    PrepareBoneNames(*model, config);

    PrintConfigSummary(config);

    if (!CreateFbxManager()) {
        LogPrintf(kLogConsole, "Unable to create the FBX SDK manager");
        return endEarly();
    }

    const AnimationBakeFunction bake = [&](FbxSceneBuilder& builder, FbxNode* root) {
        if (beforeBake)
            beforeBake();
        AnimationBake baker(builder, bakePool);
        baker.modelInstance = [&]() -> std::shared_ptr<MMDModel> {
            if (!modelPerMotion)
                return model;
            std::shared_ptr<MMDModel> instance = posingModels.Take();
            if (instance)
                instance->SetupPhysics(config);
            return instance;
        };
        baker.modelInstanceBytes = modelPerMotion ? PosingCopyBytes(*model) : 0;
        const bool baked = baker.CreateAnimations(root);
        posingModels.Close();
        return baked;
    };

    // Every export runs even when an earlier one failed; a failure still
    // shows in the exit code. The outputs are put in place together once
    // all of them are written.
    PendingOutputs outputs;
    bool exportsOk = true;
    LogPrintf(kLogConsole, "Export FBX.");
    const FbxExportResult fbx = ExportFbx(model, motions, config, bake);
    if (!fbx.motionsBaked) {
        // As with a motion that cannot be read: nothing is written, and the
        // outputs of an earlier run stay as they were. The bake named the
        // motion and why.
        return endEarly();
    }
    if (!fbx.saved) {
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
    if (FailedForMemory())
        return endEarly();
    exportsOk = outputs.PlaceAll() && exportsOk;
    LogPrintf(kLogConsole, "End of export.");

    DestroyFbxManager();
    model->Clear();
    model.reset();
    MecabRelease();
    WaitForKey(line, input);
    GetWorkerPool().Stop();
    motions.Release();
    return exportsOk ? 0 : 1;
}

} // namespace

int Run(const Array<StringW>& args, std::FILE* input, WorkerPool* bakePool, const std::function<void()>& beforeBake)
{
    ClearOutOfMemoryNote();
    try {
        return Convert(args, input, bakePool, beforeBake);
    } catch (const std::bad_alloc&) {
        // Thrown from wherever memory ran out on this thread, or carried
        // here from a motion's; what the run had written is removed on the
        // way.
        NoteOutOfMemory();
    } catch (const std::length_error&) {
        // A container asked for more than it can ever hold.
        NoteOutOfMemory();
    }
    // The manager owns what the save had open, an exporter and its
    // temporary file among them.
    DestroyFbxManager();
    FailedForMemory();
    return 1;
}

int RunMain(int argc, char** argv)
{
    Array<StringW> args;
    for (int i = 0; i < argc; ++i)
        args.PushBack(PathFromNative(argv[i], static_cast<u32>(std::strlen(argv[i]))));
    // An argument lost on the way would be taken for one never given.
    if (OutOfMemoryNoted() || args.Count() != static_cast<u32>(argc)) {
        NoteOutOfMemory();
        FailedForMemory();
        return 1;
    }
    return Run(args);
}

} // namespace VELMORA
