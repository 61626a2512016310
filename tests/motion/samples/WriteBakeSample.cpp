// Converts a model with its motions the way a run does up to its FBX export
// and writes, beside the FBX, the posed bone heads that the bake recorded
// (each bone's fbxGlobalMatrix applied to its rest position, in export
// units) at a few frames, so that an external reader can pose the file and
// compare:
//   write_bake_sample <model> <motion.vmd>... -o <out.fbx> [-conf <file.xml>] --heads <heads.txt>
// heads.txt holds tab-separated lines "rest <bone> x y z" (the rest heads),
// then "<stack> <frame> <bone> x y z". Exits 0 when both files were written.

#include <cstdio>
#include <string>
#include <vector>

#include "config/XMLConfig.h"
#include "export/BoneMatrix.h"
#include "export/FbxSave.h"
#include "export/ScenePipeline.h"
#include "foundation/TextConvert.h"
#include "model/records/MMDBone.h"
#include "model/records/MMDModel.h"
#include "motion/AnimationBake.h"
#include "motion/ModelPerMotion.h"
#include "motion/MotionStackName.h"
#include "motion/VMDMotion.h"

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
    std::vector<std::string> commandLine;
    std::string headsPath;
    for (int i = 0; i < argc; ++i) {
        if (std::string(argv[i]) == "--heads" && i + 1 < argc)
            headsPath = argv[++i];
        else
            commandLine.push_back(argv[i]);
    }
    if (headsPath.empty()) {
        std::fprintf(stderr, "usage: write_bake_sample <model> <motion.vmd>... -o <out.fbx> [-conf <file.xml>] "
                             "--heads <heads.txt>\n");
        return 2;
    }
    std::FILE* heads = std::fopen(headsPath.c_str(), "w");
    if (!heads)
        return 1;
    const AnimationBakeFunction bake = [heads](FbxSceneBuilder& builder, FbxNode* root) {
        const MMDModel& model = *builder.model;
        const GlobalSettings& settings = builder.configuration->globalSettings;
        const f32 scale = static_cast<f32>(settings.vertexScale);
        for (MMDBone* bone : NodeBones(model))
            WriteHead(heads, "rest", *bone, bone->origin * scale);
        AnimationBake baker(builder);
        // The model reader does not read the effective scale the scene's
        // configuration now holds (SetupPhysics applies it), so that
        // configuration reads the model as the first read did.
        baker.modelInstance = ModelPerMotion(builder, *builder.configuration);
        baker.frameRecorded = [&](const VMDMotion& motion, u32 index) {
            bool checked = false;
            for (u32 frame : kCheckedFrames)
                checked = checked || frame == index;
            if (!checked)
                return;
            const std::string stack = ToUtf8(MotionStackName(motion.path, settings)).CStr();
            for (MMDBone* bone : NodeBones(model))
                WriteHead(heads, stack + "\t" + std::to_string(index), *bone,
                          ToTransform(bone->FbxGlobalMatrix())(bone->origin) * scale);
        };
        return baker.CreateAnimations(root);
    };

    if (!CreateFbxManager())
        return 1;
    const bool written = ConvertModelToFbx(commandLine, bake);
    DestroyFbxManager();
    const bool closed = std::fclose(heads) == 0;
    return written && closed ? 0 : 1;
}
