// Converts a model with its motions the way a run does up to its FBX export
// and writes, beside the FBX, the posed bone heads that the bake recorded
// (each bone's fbxGlobalMatrix applied to its rest position, in export
// units) at a few frames, so that an external reader can pose the file and
// compare:
//   write_bake_sample <model> <motion.vmd>... -o <out.fbx> [-conf <file.xml>] --heads <heads.txt>
// heads.txt holds tab-separated lines "rest <bone> x y z" (the rest heads),
// then "<stack> <frame> <bone> x y z". Exits 0 when both files were written.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "config/ConfigSetup.h"
#include "config/XMLConfig.h"
#include "export/BoneMatrix.h"
#include "export/ExportFbx.h"
#include "export/FbxSave.h"
#include "foundation/Path.h"
#include "foundation/TextConvert.h"
#include "model/MMDBone.h"
#include "model/MMDModel.h"
#include "model/PhysicsWorld.h"
#include "motion/AnimationBake.h"
#include "motion/MotionStackName.h"
#include "motion/VMDMotion.h"
#include "prepare/ExportNames.h"
#include "prepare/ModelImport.h"

namespace {

using namespace VELMORA;

constexpr u32 kCheckedFrames[] = {0, 75, 150, 300};

// Every bone that has a skeleton node: file bones, the root and the
// generated bones.
std::vector<MMDBone*> NodeBones(const MMDModel& model)
{
    std::vector<MMDBone*> bones;
    for (const std::shared_ptr<MMDBone>& bone : model.bones)
        bones.push_back(bone.get());
    for (const std::shared_ptr<MMDBone>* slot :
         {&model.rootBone, &model.charBone, &model.leftThumb0MBone, &model.rightThumb0MBone})
        bones.push_back(slot->get());
    std::vector<MMDBone*> noded;
    for (MMDBone* bone : bones)
        if (bone && bone->fbxNode)
            noded.push_back(bone);
    return noded;
}

void WriteHead(std::FILE* out, const std::string& prefix, const MMDBone& bone, const btVector3& head)
{
    std::fprintf(out, "%s\t%s\t%.9g\t%.9g\t%.9g\n", prefix.c_str(), bone.skeletonName.CStr(), head.x(), head.y(),
                 head.z());
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> rest;
    std::string headsPath;
    for (int i = 0; i < argc; ++i) {
        if (std::string(argv[i]) == "--heads" && i + 1 < argc)
            headsPath = argv[++i];
        else
            rest.push_back(argv[i]);
    }
    if (headsPath.empty()) {
        std::fprintf(stderr, "usage: write_bake_sample <model> <motion.vmd>... -o <out.fbx> [-conf <file.xml>] "
                             "--heads <heads.txt>\n");
        return 2;
    }
    Array<StringW> args;
    for (const std::string& arg : rest)
        args.PushBack(FromUtf8(arg.c_str(), static_cast<u32>(arg.size())));
    const CommandLine line = ParseCommandLine(args);

    XMLConfig config;
    BuildConfiguration(ConfigPathsOf(line), config);
    auto world = std::make_shared<PhysicsWorld>();
    world->Create(config);
    auto model = std::make_shared<MMDModel>();
    if (!ImportModel(*model, config, line.modelPath, config.bulletPhysics.enabled != 0 ? 1 : 0, world))
        return 1;
    MotionList motions;
    for (const StringW& path : line.motionPaths) {
        auto motion = std::make_shared<VMDMotion>();
        if (!motion->Load(path))
            return 1;
        motions.PushBack(motion);
    }
    ApplyEffectiveScale(config, model->boundingBoxSize.y());
    PrepareMorphNames(*model, config);
    PrepareMaterialNames(*model, config);
    PrepareBoneNames(*model, config);
    const f32 scale = static_cast<f32>(config.globalSettings.vertexScale);

    std::FILE* heads = std::fopen(headsPath.c_str(), "w");
    if (!heads)
        return 1;
    const AnimationBakeFunction bake = [&](FbxSceneBuilder& builder, FbxNode* root) {
        for (MMDBone* bone : NodeBones(*model))
            WriteHead(heads, "rest", *bone, bone->origin * scale);
        AnimationBake baker(builder);
        baker.frameRecorded = [&](const VMDMotion& motion, u32 index) {
            bool checked = false;
            for (u32 frame : kCheckedFrames)
                checked = checked || frame == index;
            if (!checked)
                return;
            const std::string stack = ToUtf8(MotionStackName(motion.path, config.globalSettings)).CStr();
            for (MMDBone* bone : NodeBones(*model))
                WriteHead(heads, stack + "\t" + std::to_string(index), *bone,
                          ToTransform(bone->fbxGlobalMatrix)(bone->origin) * scale);
        };
        return baker.CreateAnimations(root);
    };

    if (!CreateFbxManager())
        return 1;
    const bool written = ExportFbx(model, motions, config, bake);
    DestroyFbxManager();
    const bool closed = std::fclose(heads) == 0;
    model->Clear();
    return written && closed ? 0 : 1;
}
