/*
 * Keeps counts and indices read from a model file within bounds, and repairs the records that
 * refer to something absent. Triangles are compacted first, and the list of removed slots then
 * shortens the material runs, so both work in slot numbers as read. Vertex bone indices are
 * checked once the bone count is known, followed by the bone ordering and classification passes.
 * FinishModel comes last, when morphs and display frames can be checked against the other
 * sections.
 */
#include "model/read/ImportChecks.h"

#include "config/XMLConfig.h"
#include "foundation/Log.h"
#include "model/pose/BoneSetup.h"
#include "model/humanoid/HumanoidClassification.h"
#include "model/records/MMDMaterial.h"
#include "model/records/MMDDisplayFrame.h"
#include "model/records/MMDModel.h"
#include "model/records/MMDMorph.h"

namespace VELMORA {

bool RecordsFit(ByteStream& stream, u32 count, u64 leastSize, const char* what)
{
    // In 32 bits, 0x40000000 records of 4 bytes would wrap to 0 and pass.
    if (u64(count) * leastSize <= stream.Remaining())
        return true;
    LogPrintf(kLogConsole, "Error: MMDImporter: %u %s cannot fit in the %u bytes left.", count, what,
              stream.Remaining());
    stream.failed = 1;
    return false;
}

bool PmxRecordFailed(const ByteStream& stream)
{
    if (stream.failed)
        LogPrintf(kLogConsole, "Error: MMDImporter: Unknown format.");
    return false;
}

bool DropBrokenTriangles(MMDModel& model, bool pmxWording, Array<u32>& removed)
{
    removed.Clear();
    const u32 vertexCount = model.positions.Count();
    const u32 count = model.indices.Count();
    if (vertexCount == 0 && count > 0) {
        LogPrintf(kLogConsole, "Error: MMDImporter: %u vertex indices but no vertices.", count);
        return false;
    }
    // Logging is a pass of its own, before compaction moves anything, so the slots named are those
    // of the file; it covers an incomplete last triangle too.
    for (u32 i = 0; i < count; ++i) {
        if (model.indices[i] < vertexCount)
            continue;
        if (pmxWording)
            LogPrintf(kLogConsole, "Warning: MMDImporter: Index(%d) is overflow.", static_cast<i32>(i));
        else
            LogPrintf(kLogConsole, "MMDImporter: Warning: Index(%d) is overflow.", static_cast<i32>(i));
    }
    const u32 complete = count - count % 3;
    u32 kept = 0;
    for (u32 t = 0; t < complete; t += 3) {
        const u32* tri = model.indices.Data() + t;
        if (tri[0] < vertexCount && tri[1] < vertexCount && tri[2] < vertexCount) {
            // Compaction is done in place: kept never gets ahead of t, so no index is overwritten
            // before it has been read.
            const u32 a = tri[0], b = tri[1], c = tri[2];
            model.indices[kept++] = a;
            model.indices[kept++] = b;
            model.indices[kept++] = c;
            continue;
        }
        // All three slots are recorded, valid ones included, because the whole triangle goes.
        for (u32 k = 0; k < 3; ++k)
            removed.PushBack(t + k);
    }
    // The leftover slots move down behind the kept triangles. With 8 indices and the first
    // triangle broken, kept is 3, slots 6 and 7 move to 3 and 4, and the array shrinks to 5.
    for (u32 i = complete; i < count; ++i) {
        const u32 value = model.indices[i];
        model.indices[kept++] = value < vertexCount ? value : 0;
    }
    if (!removed.Empty()) {
        model.indices.Resize(kept);
        LogPrintf(kLogConsole, "Warning: MMDImporter: %u triangles naming vertices that do not exist are left out.",
                  removed.Count() / 3);
    }
    return true;
}

void ShortenMaterialRuns(MMDModel& model, const Array<u32>& removed)
{
    // Both lists ascend, so one forward walk is enough. With runs of 6 and 6 and slots 3, 4, 5
    // removed, the first run drops to 3 and the second stays at 6.
    u32 next = 0;
    u64 runStart = 0;
    for (const std::shared_ptr<MMDMaterial>& material : model.materials) {
        if (!material)
            continue;
        const u64 runEnd = runStart + material->numIndex;
        u32 taken = 0;
        while (next < removed.Count() && removed[next] < runEnd) {
            ++taken;
            ++next;
        }
        // The next run starts at the end as read, taken before numIndex shrinks; using the
        // shortened length would shift every later run against the removed slots.
        runStart = runEnd;
        material->numIndex -= taken;
    }
}

namespace {

// (int)(w x 100 + 0.5) as a byte, 0 for a weight no int can hold.
u8 Percent(f32 weight)
{
    // The range test comes before the cast because converting an out-of-range float to an int is
    // undefined; NaN fails it as well. 0.255 gives 26.
    const f64 scaled = static_cast<f64>(weight * 100.0f) + 0.5;
    if (!(scaled > -2147483648.0 && scaled < 2147483648.0))
        return 0;
    return static_cast<u8>(static_cast<i32>(scaled));
}

// The weight of slots on no bone goes back to the bones that exist.
void Rebalance(VertexSkin& skin)
{
    // Weights 0.5, 0.3, 0.2, 0 with the second slot on no bone sum to 0.7 and become about 0.714,
    // 0, 0.286, 0, or 71, 0 and 29 percent. Negative and NaN weights stay out of the sum and end
    // as 0.
    f32 sum = 0;
    for (u32 k = 0; k < 4; ++k) {
        if (skin.boneIndices[k] < 0)
            skin.weights[k] = 0;
        else if (skin.weights[k] > 0)
            sum += skin.weights[k];
    }
    if (sum > 0) {
        const f32 scale = 1.0f / sum;
        for (u32 k = 0; k < 4; ++k)
            if (skin.boneIndices[k] >= 0)
                skin.weights[k] = skin.weights[k] > 0 ? skin.weights[k] * scale : 0.0f;
    } else {
        // Binding to bone 0 needs a model with at least one bone, which the caller checks.
        skin.boneIndices[0] = 0;
        skin.weights[0] = 1;
        for (u32 k = 1; k < 4; ++k)
            skin.weights[k] = 0;
    }
    for (u32 k = 0; k < 4; ++k)
        skin.weightPercents[k] = Percent(skin.weights[k]);
}

// A slot with weight on it names no bone.
bool LosesWeight(const VertexSkin& skin)
{
    // An unused slot, -1 with weight 0, does not count, so ordinary vertices keep their weights
    // exactly as read.
    for (u32 k = 0; k < 4; ++k)
        if (skin.boneIndices[k] < 0 && skin.weights[k] > 0)
            return true;
    return false;
}

} // namespace

void CheckVertexBoneIndices(MMDModel& model)
{
    const u32 boneCount = model.bones.Count();
    u32 faulty = 0;
    for (VertexSkin& skin : model.vertexSkins) {
        bool fault = false;
        for (i32& bone : skin.boneIndices) {
            // -1 is the accepted mark for no bone and is not reported, though a weight left on it
            // is still redistributed below.
            if (bone == -1 || (bone >= 0 && static_cast<u32>(bone) < boneCount))
                continue;
            bone = -1;
            fault = true;
        }
        faulty += fault ? 1 : 0;
        // Without bones nothing can hold the weight: the skeleton's top
        // node carries such a model whole.
        if (boneCount > 0 && LosesWeight(skin))
            Rebalance(skin);
    }
    if (faulty > 0)
        LogPrintf(kLogConsole,
                  "Warning: MMDImporter: %u vertices name a bone that does not exist; their weights go to the bones "
                  "that do.",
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
    // Set after both reference checks, as the last step of reading.
    model.readWhole = 1;
}

} // namespace VELMORA
