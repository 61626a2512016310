/*
 * Keeps what a model file claims from leading outside the model's own tables. A count too large
 * for the stream, or triangles without vertices, is refused with false, while a single wrong index
 * is replaced, logged and passed over. The bone passes work on the same model in a fixed order,
 * vertex indices first and the humanoid classification last. The model is marked as read whole
 * only after the morph and display frame references have been checked.
 */
#include "model/ImportChecks.h"

#include "config/XMLConfig.h"
#include "foundation/Log.h"
#include "model/BoneSetup.h"
#include "model/HumanoidClassification.h"
#include "model/MMDDisplayFrame.h"
#include "model/MMDModel.h"
#include "model/MMDMorph.h"

namespace VELMORA {

bool RecordsFit(ByteStream& stream, u32 count, u64 leastSize, const char* what)
{
    // In 32 bits, 268,435,456 records of 16 bytes would multiply to 0 and pass for any stream.
    if (u64(count) * leastSize <= stream.Remaining())
        return true;
    LogPrintf(kLogConsole, "Error: MMDImporter: %u %s cannot fit in the %u bytes left.", count, what,
              stream.Remaining());
    stream.failed = 1;
    return false;
}

bool CheckTriangleIndices(MMDModel& model, bool pmxWording)
{
    const u32 vertexCount = model.positions.Count();
    if (vertexCount == 0 && model.indices.Count() > 0) {
        LogPrintf(kLogConsole, "Error: MMDImporter: %u vertex indices but no vertices.", model.indices.Count());
        return false;
    }
    for (u32 i = 0; i < model.indices.Count(); ++i) {
        if (model.indices[i] < vertexCount)
            continue;
        if (pmxWording)
            LogPrintf(kLogConsole, "Warning: MMDImporter: Index(%d) is overflow.", static_cast<i32>(i));
        else
            LogPrintf(kLogConsole, "MMDImporter: Warning: Index(%d) is overflow.", static_cast<i32>(i));
        model.indices[i] = 0;
    }
    return true;
}

void CheckVertexBoneIndices(MMDModel& model)
{
    const u32 boneCount = model.bones.Count();
    u32 faulty = 0;
    for (VertexSkin& skin : model.vertexSkins) {
        bool fault = false;
        for (i32& bone : skin.boneIndices) {
            // An index of -1 already means no bone and is not counted as a fault. With 10 bones, 9
            // stays, while 10 and -2 both become -1.
            if (bone == -1 || (bone >= 0 && static_cast<u32>(bone) < boneCount))
                continue;
            bone = -1;
            fault = true;
        }
        // A vertex counts once, however many of its indices were wrong.
        faulty += fault ? 1 : 0;
    }
    if (faulty > 0)
        LogPrintf(kLogConsole,
                  "Warning: MMDImporter: %u vertices name a bone that does not exist; those weights are bound to "
                  "no bone.",
                  faulty);
}

void RunBonePasses(MMDModel& model, bool pmx)
{
    CheckVertexBoneIndices(model);
    CheckBoneReferences(model);
    if (pmx) {
        SortBonesPMX(model);
        CollectIKChains(model);
    } else {
        SortBonesPMD(model);
    }
    FinishBoneOrder(model);
    ClassifyHumanoidBones(model, static_cast<u32>(model.settings.handBone4HumanoidModThumb0));
}

void FinishModel(MMDModel& model)
{
    ValidateMorphReferences(model);
    ValidateDisplayFrameReferences(model);
    model.readWhole = 1;
}

} // namespace VELMORA
