/*
 * Decodes a PMD model from a byte stream into an MMDModel, and separately takes material names
 * from a text. ParsePMD walks the sections in file order, because each begins where the one before
 * it ended. A helper returns false when its section is cut short, and the caller then nearly
 * always empties the model through Fail. Some results travel between sections: triangle slots
 * removed while reading indices shorten the material runs, and the list of bone frames receives
 * display entries and English names. A false result may also come with a loaded model whose IK
 * chains or bodies were faulty.
 */
#include "model/read/MMDImporter.h"
#include "foundation/LittleEndian.h"

#include <cstdio>
#include <cstring>

#include "config/XMLConfig.h"
#include "foundation/Log.h"
#include "foundation/Path.h"
#include "foundation/RotationMath.h"
#include "foundation/TextConvert.h"
#include "model/read/ImportChecks.h"
#include "model/records/MMDBone.h"
#include "model/records/MMDDisplayFrame.h"
#include "model/records/MMDIK.h"
#include "model/records/MMDMaterial.h"
#include "model/records/MMDModel.h"
#include "model/records/MMDMorph.h"
#include "model/read/PhysicsSections.h"
#include "model/physics/PhysicsWorld.h"
#include "model/records/SjisFields.h"
#include "model/records/TextureStore.h"

namespace VELMORA {

namespace {

constexpr u32 kPmdHeaderSize = 283;
constexpr u32 kPmdVertexSize = 38;
// The name fills bytes 0 to 19, the offset count starts at 20, and one last byte follows it.
constexpr u32 kPmdSkinHeadSize = 25;
constexpr u32 kPmdSkinOffsetSize = 16;
constexpr u32 kPmdFrameNameSize = 50;
constexpr u32 kPmdBoneDisplaySize = 3;




f32 LoadGuarded(const u8* p)
{
    return GuardFloat(LoadF32(p));
}

// The format marks a missing bone with 0xFFFF, which becomes -1; the other values, 0 to 65534,
// pass unchanged.
i32 PmdBoneIndex(const u8* p)
{
    const u16 v = LoadU16(p);
    return v == 0xFFFF ? -1 : v;
}

bool Fail(MMDModel& model)
{
    model.Clear();
    return false;
}

// Import steps the readers also rely on when they are called on their own.
void EnsureReaderState(MMDModel& model)
{
    // Existing objects are kept, so calling this again, as SetupToonTextures does in the middle of
    // an import, loses no texture already stored.
    if (!model.textureStore)
        model.SetTextureStore(std::make_shared<TextureStore>());
    if (!model.rootBone)
        model.SetRootBone(std::make_shared<MMDBone>(&model));
}

void ConvertPmdVertex(MMDModel& model, u32 i, const u8* p)
{
    // Mirroring z changes the handedness of the mesh. ReadPmdIndices flips the triangle winding to
    // match, so the two must stay together.
    model.positions[i] = FlipZ(btVector3(LoadGuarded(p), LoadGuarded(p + 4), LoadGuarded(p + 8)));
    model.normals[i] = FlipZ(btVector3(LoadGuarded(p + 12), LoadGuarded(p + 16), LoadGuarded(p + 20)));
    model.uvs[i] = TexCoord{LoadGuarded(p + 24), LoadGuarded(p + 28)};

    VertexSkin& skin = model.vertexSkins[i];
    skin = VertexSkin();
    skin.boneTransform = VertexSkin::kBDEF2;
    skin.boneIndices[0] = PmdBoneIndex(p + 32);
    skin.boneIndices[1] = PmdBoneIndex(p + 34);
    // The file stores only the first bone's share, in percent, and the second bone gets the
    // remainder: 70 gives percents 70 and 30 and weights 0.7 and 0.3.
    const u8 weight = p[36];
    const i32 rest = 100 - static_cast<i32>(weight);
    skin.weightPercents[0] = weight;
    skin.weightPercents[1] = static_cast<u8>(rest);
    skin.weights[0] = static_cast<f32>(weight) * 0.01f;
    skin.weights[1] = static_cast<f32>(rest) * 0.01f;
    // The flag works in reverse: 0 gives scale 1 and noEdge 0, while any other value gives scale 0
    // and noEdge 1.
    const u8 edgeFlag = p[37];
    skin.edgeScale = edgeFlag == 0 ? 1.0f : 0.0f;
    skin.noEdge = edgeFlag != 0 ? 1 : 0;
}

bool ReadPmdVertices(MMDModel& model, ByteStream& stream)
{
    u32 count = 0;
    if (!stream.ReadU32(count))
        return false;
    const u8* block = stream.TakePmdVertices(count);
    if (!block || !model.positions.Resize(count) || !model.normals.Resize(count) || !model.uvs.Resize(count) ||
        !model.vertexSkins.Resize(count))
        return false;
    for (u32 i = 0; i < count; ++i)
        ConvertPmdVertex(model, i, block + u64(i) * kPmdVertexSize);
    return true;
}

// `removed`: the slots of the triangles left out, for the material runs.
bool ReadPmdIndices(MMDModel& model, ByteStream& stream, Array<u32>& removed)
{
    u32 count = 0;
    if (!stream.ReadU32(count))
        return false;
    const u8* block = stream.TakeIndices16(count);
    if (!block || !model.indices.Resize(count))
        return false;
    for (u32 i = 0; i < count; ++i)
        model.indices[i] = LoadU16(block + u64(i) * 2);
    // Makes up for the mirrored z of the positions. It runs while the list still has its full file
    // length; the slots noted by the next call go to ShortenMaterialRuns once the materials are
    // known.
    FlipTriangleWinding(model.indices);
    return DropBrokenTriangles(model, false, removed);
}

bool ReadPmdMaterials(MMDModel& model, ByteStream& stream)
{
    u32 count = 0;
    if (!stream.ReadU32(count))
        return false;
    if (count == 0)
        return true;
    const u8* block = stream.TakePmdMaterials(count);
    if (!block || !model.materials.Resize(count))
        return false;
    for (u32 i = 0; i < count; ++i) {
        // Slots are filled one at a time, so a failure at one record leaves the later slots
        // unfilled; the caller then clears the model.
        model.materials[i] = std::make_shared<MMDMaterial>(&model);
        if (!model.materials[i]->ParsePMD(static_cast<i32>(i), block + u64(i) * MMDMaterial::kPmdRecordSize))
            return false;
    }
    return true;
}

bool ReadPmdBones(MMDModel& model, ByteStream& stream)
{
    u16 count = 0;
    if (!stream.ReadU16(count))
        return false;
    if (count > 0) {
        const u8* block = stream.TakePmdBones(count);
        if (!block || !model.bones.Resize(count))
            return false;
        // Records name later bones: all exist before the first is read.
        for (std::shared_ptr<MMDBone>& bone : model.bones)
            bone = std::make_shared<MMDBone>(&model);
        for (u32 i = 0; i < count; ++i)
            if (!model.bones[i]->ParsePMD(static_cast<i32>(i), block + u64(i) * kPmdBoneRecordSize, count))
                return false;
    }
    RunBonePasses(model, false);
    return true;
}

// False when the section is cut short; `chainsValid` becomes false when a
// chain names a missing bone.
bool ReadPmdIKs(MMDModel& model, ByteStream& stream, bool& chainsValid)
{
    u16 count = 0;
    if (!stream.ReadU16(count))
        return false;
    // Covers only the fixed part of the chains. The links after each one vary in number and are
    // checked by the reads in the loop.
    if (!RecordsFit(stream, count, kPmdIKRecordSize, "IK chains"))
        return false;
    if (count > 0 && !model.iks.Resize(count))
        return false;
    for (u32 i = 0; i < count; ++i) {
        model.iks[i] = std::make_shared<MMDIK>(&model);
        const u8* record = stream.ReadBytes(kPmdIKRecordSize);
        if (!record)
            return false;
        // The link count is one byte and each link takes two: a count of 3 means 6 more bytes
        // before the next record. With no links, chain stays null.
        const u32 chainLength = record[4];
        const u8* chain = nullptr;
        if (chainLength > 0 && !(chain = stream.ReadBytes(chainLength * 2)))
            return false;
        // SetupPMD stands to the left of && so that it still runs for the chains after a bad one;
        // swapping the operands would skip their setup.
        chainsValid = model.iks[i]->SetupPMD(record, chain) && chainsValid;
    }
    return true;
}

bool ReadPmdMorphs(MMDModel& model, ByteStream& stream)
{
    u16 count = 0;
    if (!stream.ReadU16(count))
        return false;
    if (count == 0)
        return true;
    if (!RecordsFit(stream, count, kPmdSkinHeadSize, "morphs") || !model.morphs.Resize(count))
        return false;
    for (u32 i = 0; i < count; ++i) {
        const u8* head = stream.ReadBytes(kPmdSkinHeadSize);
        if (!head)
            return false;
        auto morph = std::make_shared<MMDMorph>(&model);
        model.morphs[i] = morph;
        // The check below also keeps the later product in range: 3 offsets take 48 bytes, while a
        // count larger than the stream can hold ends the import before anything is read.
        const u32 offsetCount = LoadU32(head + 20);
        const u8* offsets = nullptr;
        if (offsetCount > 0) {
            if (!RecordsFit(stream, offsetCount, kPmdSkinOffsetSize, "morph offsets"))
                return false;
            offsets = stream.ReadBytes(offsetCount * kPmdSkinOffsetSize);
            if (!offsets)
                return false;
        }
        morph->ParsePMD(static_cast<i32>(i), head, offsets, u64(offsetCount) * kPmdSkinOffsetSize);
        // The first morph with panel 0 becomes the base; a second one is treated like the others.
        if (!model.baseMorph && morph->panel == 0)
            model.baseMorph = morph;
    }
    // Resolving waits until all morphs are parsed, because the base need not come first in the
    // file. The base is resolved ahead of the rest, and the loop skips it so that it is not
    // resolved twice. Without a base, the loop handles every morph.
    if (!model.baseMorph)
        LogPrintf(kLogConsole, "MMDImporter: Warning: Nothing baseMorph.");
    else
        model.baseMorph->ResolvePMDBase();
    for (const std::shared_ptr<MMDMorph>& morph : model.morphs)
        if (morph != model.baseMorph)
            morph->ResolvePMDBase();
    return true;
}

// The expression frame. False when its list is cut short; the frame is then
// dropped.
bool ReadPmdExpressionFrame(MMDModel& model, ByteStream& stream)
{
    u8 count = 0;
    // The result needs no test, because ParsePMD has made sure that one byte is left.
    stream.ReadU8(count);
    std::shared_ptr<MMDDisplayFrame> frame = MakeSharedDisplayFrame(&model);
    frame->nameJp = StringW(u"表情");
    frame->nameEn = StringW(u"Exp");
    frame->isSpecial = 1;
    for (u32 k = 0; k < count; ++k) {
        u16 morphIndex = 0;
        if (!stream.ReadU16(morphIndex))
            return false;
        frame->itemList.PushBack(DisplayFrameItem{MMDDisplayFrame::kMorphItem, morphIndex});
    }
    model.displayFrames.PushBack(frame);
    return true;
}

bool ReadPmdBoneFrames(MMDModel& model, ByteStream& stream, Array<std::shared_ptr<MMDDisplayFrame>>& boneFrames)
{
    u8 count = 0;
    if (!stream.ReadU8(count))
        return false;
    for (u32 k = 0; k < count; ++k) {
        const u8* name = stream.ReadBytes(kPmdFrameNameSize);
        if (!name)
            return false;
        std::shared_ptr<MMDDisplayFrame> frame = MakeSharedDisplayFrame(&model);
        frame->nameJp = ConvertSjisUntilZero(name, kPmdFrameNameSize);
        model.displayFrames.PushBack(frame);
        // Both lists share the frame, so items and English names added through boneFrames show up
        // in the model. The expression frame is left out of boneFrames and therefore takes no
        // number there.
        boneFrames.PushBack(frame);
    }
    return true;
}

bool ReadPmdBoneDisplay(ByteStream& stream, const Array<std::shared_ptr<MMDDisplayFrame>>& boneFrames)
{
    u32 count = 0;
    if (!stream.ReadU32(count) || !RecordsFit(stream, count, kPmdBoneDisplaySize, "bone display entries"))
        return false;
    for (u32 k = 0; k < count; ++k) {
        u16 boneIndex = 0;
        u8 frameNumber = 0;
        stream.ReadU16(boneIndex);
        if (!stream.ReadU8(frameNumber))
            return false;
        // A number past the end of boneFrames drops the entry without failing the import.
        if (frameNumber < boneFrames.Count())
            boneFrames[frameNumber]->itemList.PushBack(DisplayFrameItem{MMDDisplayFrame::kBoneItem, boneIndex});
    }
    return true;
}

bool ReadPmdEnglishNames(MMDModel& model, ByteStream& stream,
                         const Array<std::shared_ptr<MMDDisplayFrame>>& boneFrames)
{
    LogPrintf(kLogConsole, "MMDImporter: EnglishName.");
    const u8* name = stream.ReadBytes(kSjisNameSize);
    const u8* comment = stream.ReadBytes(kSjisCommentSize);
    if (!name || !comment)
        return false;
    model.SetNameEn(ConvertSjisUntilZero(name, kSjisNameSize));
    model.SetCommentEn(ConvertSjisUntilZero(comment, kSjisCommentSize));
    // The names carry no index. They follow the order of the lists read earlier, so bones, morphs
    // and frames must be walked in this sequence to stay in step with the file.
    for (const std::shared_ptr<MMDBone>& bone : model.bones) {
        const u8* field = stream.ReadBytes(kSjisNameSize);
        if (!field)
            return false;
        bone->nameEn = ConvertSjisUntilZero(field, kSjisNameSize);
    }
    // The base skin (the first morph) has no English name.
    for (u32 i = 1; i < model.morphs.Count(); ++i) {
        const u8* field = stream.ReadBytes(kSjisNameSize);
        if (!field)
            return false;
        model.morphs[i]->nameEn = ConvertSjisUntilZero(field, kSjisNameSize);
    }
    for (const std::shared_ptr<MMDDisplayFrame>& frame : boneFrames) {
        const u8* field = stream.ReadBytes(kPmdFrameNameSize);
        if (!field)
            return false;
        frame->nameEn = ConvertSjisUntilZero(field, kPmdFrameNameSize);
    }
    return true;
}

} // namespace

// False has three meanings here: Fail has emptied the model, a cut-short expression frame has left
// it partly read, or result reports faulty IK chains or bodies on a model that is loaded and
// finished. The return value alone does not tell them apart.
bool MMDImporter::ParsePMD(MMDModel& model, const XMLConfig& config, ByteStream& stream)
{
    EnsureReaderState(model);
    bool result = true;

    const u8* header = stream.ReadBytes(kPmdHeaderSize);
    if (!header)
        return Fail(model);
    if (header[0] != 'P' || header[1] != 'm' || header[2] != 'd') {
        LogPrintf(kLogConsole, "MMDImporter: Invalid magic. %c%c%c", header[0], header[1], header[2]);
        return Fail(model);
    }
    model.fileType = 1;
    model.fileVersion = LoadF32(header + 3);
    if (model.fileVersion != 1.0f) {
        LogPrintf(kLogConsole, "MMDImporter: Unsupported version. %f", static_cast<f64>(model.fileVersion));
        return Fail(model);
    }
    model.SetName(ConvertSjisName(header + 7));
    model.SetComment(ConvertSjisComment(header + 7 + kSjisNameSize));
    LogPrintfW(kLogConsole, u"MMDImporter: ModelName %s", model.modelNameJp.CStr());
    LogPrintfW(kLogConsole, u"MMDImporter: Comment %s", model.commentJp.CStr());

    LogPrintf(kLogConsole, "MMDImporter: Vertex.");
    if (!ReadPmdVertices(model, stream))
        return Fail(model);
    LogPrintf(kLogConsole, "MMDImporter: Index.");
    Array<u32> removedIndices;
    if (!ReadPmdIndices(model, stream, removedIndices))
        return Fail(model);
    LogPrintf(kLogConsole, "MMDImporter: Material.");
    if (!ReadPmdMaterials(model, stream))
        return Fail(model);
    // Needs both sections: the runs come from the materials, the slots from the indices. Without
    // this step a material would still count triangles that have been removed.
    ShortenMaterialRuns(model, removedIndices);
    LogPrintf(kLogConsole, "MMDImporter: Bone.");
    if (!ReadPmdBones(model, stream))
        return Fail(model);
    LogPrintf(kLogConsole, "MMDImporter: IK.");
    if (!ReadPmdIKs(model, stream, result))
        return Fail(model);
    LogPrintf(kLogConsole, "MMDImporter: Morph.");
    if (!ReadPmdMorphs(model, stream))
        return Fail(model);

    LogPrintf(kLogConsole, "MMDImporter: MorphDisp.");
    if (stream.Remaining() < 1)
        return Fail(model);
    // The only section failure that returns without Fail, so what was read up to here stays in the
    // model.
    if (!ReadPmdExpressionFrame(model, stream))
        return false;
    Array<std::shared_ptr<MMDDisplayFrame>> boneFrames;
    LogPrintf(kLogConsole, "MMDImporter: BoneFrameDisp.");
    if (!ReadPmdBoneFrames(model, stream, boneFrames))
        return Fail(model);
    LogPrintf(kLogConsole, "MMDImporter: BoneDisp.");
    if (!ReadPmdBoneDisplay(stream, boneFrames))
        return Fail(model);

    // Only the material textures: the toon entries come later.
    model.textures = model.textureStore->entries;

    // The file may end here. It then has no toon names of its own and gets the shared toon
    // textures instead.
    if (stream.Remaining() == 0) {
        LogPrintf(kLogConsole, "MMDImporter: Basic format(Not extended).");
        SetupToonTextures(model);
        FinishModel(model);
        return result;
    }

    u8 english = 0;
    stream.ReadU8(english);
    if (english != 0 && !ReadPmdEnglishNames(model, stream, boneFrames))
        return Fail(model);

    LogPrintf(kLogConsole, "MMDImporter: Toon.");
    const u8* toonNames = stream.ReadBytes(kPmdToonNameSize * kPmdToonNameCount);
    if (!toonNames)
        return Fail(model);
    AddPmdToonTextures(*model.textureStore, model.folderPath, toonNames, model.toonTextures);

    if (stream.Remaining() == 0) {
        FinishModel(model);
        return result;
    }

    LogPrintf(kLogConsole, "MMDImporter: RigidBody.");
    u32 bodyCount = 0;
    // Kept apart from result and merged with && afterwards, so that an IK fault found earlier is
    // not lost when the bodies are fine.
    bool bodiesBuilt = true;
    if (!stream.ReadU32(bodyCount) || !ReadPmdRigidBodies(model, stream, bodyCount, config, bodiesBuilt))
        return Fail(model);
    result = result && bodiesBuilt;

    LogPrintf(kLogConsole, "MMDImporter: Joint.");
    u32 jointCount = 0;
    if (!stream.ReadU32(jointCount) || !ReadPmdJoints(model, stream, jointCount, config))
        return Fail(model);

    FinishModel(model);
    return result;
}

bool MMDImporter::ParseMaterialNames(MMDModel& model, ByteStream& stream)
{
    const u8* bytes = stream.bytes.Data();
    const u32 size = stream.Size();
    u32 cursor = 0;
    for (u32 line = 0; cursor < size; ++line) {
        u32 end = cursor;
        while (end < size && bytes[end] != '\r' && bytes[end] != '\n')
            ++end;
        // Like every Shift-JIS field of the format, a line ends at its first 0.
        u32 text = cursor;
        while (text < end && bytes[text] != 0)
            ++text;
        if (line < model.materials.Count() && model.materials[line])
            model.materials[line]->nameJp = ConvertSjis(reinterpret_cast<const char*>(bytes + cursor), text - cursor);
        // Goes on from the line end and not from text, so bytes behind an embedded 0 are not taken
        // for a new line.
        cursor = end;
        // CR, LF and the pair CR LF each end one line; testing CR first keeps the pair from
        // counting twice.
        if (cursor < size && bytes[cursor] == '\r')
            ++cursor;
        if (cursor < size && bytes[cursor] == '\n')
            ++cursor;
    }
    return true;
}

void MMDImporter::SetupToonTextures(MMDModel& model)
{
    EnsureReaderState(model);
    AddSharedToonTextures(*model.textureStore, model.folderPath, model.toonTextures);
}

} // namespace VELMORA
