/*
 * Decodes a PMX model from a byte stream into an MMDModel, one section after another in file
 * order. The header comes first because its global bytes set the text encoding and the index
 * widths that later sections depend on. Section readers report an Outcome or a bool, and on
 * failure ParsePMX either empties the model or keeps what was read. Many reads do not test their
 * own result; a failed read marks the stream, and that mark is tested later. Record sections hold
 * their count against the bytes left before they size a list.
 */
#include <cmath>
#include <cstring>

#include "config/XMLConfig.h"
#include "foundation/Log.h"
#include "foundation/RotationMath.h"
#include "model/read/ImportChecks.h"
#include "model/records/MMDBone.h"
#include "model/records/MMDDisplayFrame.h"
#include "model/read/MMDImporter.h"
#include "model/records/MMDMaterial.h"
#include "model/records/MMDModel.h"
#include "model/records/MMDMorph.h"
#include "model/read/PhysicsSections.h"
#include "model/records/TextureStore.h"

namespace VELMORA {

namespace {

// Positions of the header's global bytes.
enum Global : u32 {
    kEncoding = 0,
    kAdditionalUVCount = 1,
    kVertexIndexSize = 2,
    kTextureIndexSize = 3,
    // Slots without a name here are still copied by ReadHeader; the joint reader takes the
    // rigid-body index size from slot 7.
    kBoneIndexSize = 5,
};

constexpr u32 kMaxAdditionalUVs = 4;
constexpr f32 kFloatEpsilon = 1.1920929e-7f;

// The smallest records of the sections, for the count checks: empty texts,
// and the shortest variant of every optional part.
constexpr u64 kLeastMorphSize = 4 + 4 + 1 + 1 + 4;
// Comes to 13 bytes, so a count of 100 frames is refused when fewer than 1300 bytes are left.
constexpr u64 kLeastFrameSize = 4 + 4 + 1 + 4;

// The bytes ReadIndex consumes at `size`.
u32 IndexBytes(u32 size)
{
    // An unsupported size counts as 0. That keeps the computed minimum a true lower bound and
    // gives ReadIndices its test for a bad size.
    return size == 1 || size == 2 || size == 4 ? size : 0;
}

// With one additional set and 2-byte bone indices this gives 12 + 12 + 8 + 16 + 1 + 2 + 4 = 55
// bytes.
u64 LeastVertexSize(u32 uvCount, u32 boneIndexSize)
{
    // position, normal, uv, the additional sets, kind, one bone, edge scale
    return 12 + 12 + 8 + 16 * u64(uvCount) + 1 + IndexBytes(boneIndexSize) + 4;
}

u64 LeastBoneSize(u32 boneIndexSize)
{
    // two texts, position, parent, layer, flags, tail as an index
    return 4 + 4 + 12 + IndexBytes(boneIndexSize) + 4 + 2 + IndexBytes(boneIndexSize);
}

// How a section reader ended, and so what the whole-file reader does.
enum class Outcome {
    kRead,
    kFormatError, // "Unknown format"; the model keeps what was read
    kCleared,     // the model is emptied, silently
    kRefused,     // logged by the section; the model keeps what was read
};

bool FormatError()
{
    LogPrintf(kLogConsole, "Error: MMDImporter: Unknown format.");
    return false;
}

bool Fail(MMDModel& model)
{
    model.Clear();
    return false;
}

// The result of the whole-file reader for a section that was not read.
bool Stop(MMDModel& model, Outcome outcome)
{
    switch (outcome) {
    case Outcome::kFormatError:
        return FormatError();
    case Outcome::kCleared:
        return Fail(model);
    default:
        return false;
    }
}

// (int)(w x 100 + 0.5) as a byte. Weights are read without the float guard,
// so a value that no int can hold gives 0 instead of undefined behaviour.
u8 WeightPercent(f32 weight)
{
    // A weight of 0.256 gives 25.6 + 0.5 = 26.1 and is stored as 26. The range test is written in
    // negated form so that NaN, for which both comparisons are false, also ends in 0.
    const f64 scaled = static_cast<f64>(weight * 100.0f) + 0.5;
    if (!(scaled > -2147483648.0 && scaled < 2147483648.0))
        return 0;
    return static_cast<u8>(static_cast<i32>(scaled));
}

btVector3 ReadRawVector(ByteStream& stream)
{
    // Named reads fix the order. As constructor arguments they could be evaluated in any order,
    // which could swap the axes.
    const f32 x = stream.ReadFloatRaw();
    const f32 y = stream.ReadFloatRaw();
    const f32 z = stream.ReadFloatRaw();
    return btVector3(x, y, z);
}

void StoreMirrored(f32 (&out)[3], const btVector3& v)
{
    const btVector3 m = FlipZ(v);
    out[0] = m.x();
    out[1] = m.y();
    out[2] = m.z();
}

// Weights of bones that exist and pull are scaled to sum to 1.
void NormaliseFourWeights(VertexSkin& skin)
{
    // Only positive weights with a non-negative bone index enter the sum, but the scale is applied
    // to all four. With weights 0.5, 0.3, 0.2 and 0 and the third bone at -1, the sum is 0.8 and
    // the scale 1.25, giving 0.625, 0.375, 0.25 and 0. A sum of 0 leaves the weights as read and
    // avoids a division by zero.
    f32 sum = 0;
    for (u32 k = 0; k < 4; ++k)
        if (skin.boneIndices[k] >= 0 && skin.weights[k] > 0)
            sum += skin.weights[k];
    if (sum > 0 && std::fabs(sum - 1.0f) > kFloatEpsilon) {
        const f32 scale = 1.0f / sum;
        for (f32& w : skin.weights)
            w *= scale;
    }
}

// One vertex record into slot i. False for an unknown deform kind.
bool ReadVertex(MMDModel& model, ByteStream& stream, u32 i, u32 uvCount, u32 boneIndexSize)
{
    // The reads follow the record layout, so their order is fixed. A stream that runs out is
    // noticed by the loop in ReadVertices, not here.
    model.positions[i] = FlipZ(stream.ReadVector3());
    model.normals[i] = FlipZ(stream.ReadVector3());
    TexCoord& uv = model.uvs[i];
    uv.u = stream.ReadFloat();
    uv.v = stream.ReadFloat();
    for (u32 k = 0; k < uvCount; ++k)
        model.additionalUVs[k][i] = stream.ReadVector4();

    u8 kind = 0;
    stream.ReadU8(kind);
    // The kind decides how many bytes follow, so after an unknown one the next vertex could not be
    // found.
    if (kind > VertexSkin::kQDEF) {
        LogPrintf(kLogConsole, "Error: Unknown boneTransform %d", static_cast<i32>(kind));
        return false;
    }
    VertexSkin& skin = model.vertexSkins[i];
    skin = VertexSkin();
    // Slots the kind does not fill hold bone 0 with weight 0.
    for (i32& bone : skin.boneIndices)
        bone = 0;
    skin.boneTransform = kind;
    u32 filled = 0;
    switch (kind) {
    case VertexSkin::kBDEF1:
        skin.boneIndices[0] = stream.ReadIndex(boneIndexSize);
        skin.weights[0] = 1.0f;
        filled = 1;
        break;
    case VertexSkin::kBDEF2:
    case VertexSkin::kSDEF: {
        skin.boneIndices[0] = stream.ReadIndex(boneIndexSize);
        skin.boneIndices[1] = stream.ReadIndex(boneIndexSize);
        // The record holds only the first weight; a value of 0.3 leaves 0.7 for the second bone.
        const f32 w = stream.ReadFloatRaw();
        skin.weights[0] = w;
        skin.weights[1] = 1.0f - w;
        filled = 2;
        if (kind == VertexSkin::kSDEF) {
            // These vectors are mirrored in z like the position, so that they stay in the same
            // space as the vertex they belong to.
            StoreMirrored(skin.sdefC, ReadRawVector(stream));
            StoreMirrored(skin.sdefR0, ReadRawVector(stream));
            StoreMirrored(skin.sdefR1, ReadRawVector(stream));
        }
        break;
    }
    default: // BDEF4, QDEF
        for (i32& bone : skin.boneIndices)
            bone = stream.ReadIndex(boneIndexSize);
        for (f32& w : skin.weights)
            w = stream.ReadFloatRaw();
        NormaliseFourWeights(skin);
        filled = 4;
        break;
    }
    // Runs after normalising, so the percents match the final weights. Slots that were not filled
    // keep the values of a fresh VertexSkin.
    for (u32 k = 0; k < filled; ++k)
        skin.weightPercents[k] = WeightPercent(skin.weights[k]);
    skin.edgeScale = stream.ReadFloatRaw();
    skin.noEdge = skin.edgeScale <= kFloatEpsilon ? 1 : 0;
    return true;
}

Outcome ReadHeader(MMDModel& model, ByteStream& stream)
{
    const u8* head = stream.ReadBytes(8);
    if (!head)
        return Outcome::kFormatError;
    if (std::memcmp(head, "PMX ", 4) != 0) {
        LogPrintf(kLogConsole, "MMDImporter: Invalid magic. %c%c%c%c", head[0], head[1], head[2], head[3]);
        return Outcome::kRefused;
    }
    model.fileType = 2;
    // Copied bytewise, because the stream position need not be aligned for a float.
    std::memcpy(&model.fileVersion, head + 4, sizeof model.fileVersion);
    u8 globalCount = 0;
    stream.ReadU8(globalCount);
    const u8* globals = stream.ReadBytes(globalCount);
    if (!globals)
        return Outcome::kFormatError;
    // All global bytes are consumed, but only the first eight are kept. With a shorter list the
    // remaining slots keep their earlier values.
    for (u32 k = 0; k < globalCount && k < 8; ++k)
        model.pmxGlobals[k] = globals[k];

    // Texts of another encoding would read as empty and the rest of the
    // file out of step; more UV sets than the model holds would not fit.
    if (model.pmxGlobals[kEncoding] > 1) {
        LogPrintf(kLogConsole, "Error: MMDImporter: Unsupported text encoding %d", model.pmxGlobals[kEncoding]);
        return Outcome::kRefused;
    }
    if (model.pmxGlobals[kAdditionalUVCount] > kMaxAdditionalUVs) {
        LogPrintf(kLogConsole, "Error: MMDImporter: Unsupported additional UV count %d (at most %u)",
                  model.pmxGlobals[kAdditionalUVCount], kMaxAdditionalUVs);
        return Outcome::kRefused;
    }
    const u32 encoding = model.pmxGlobals[kEncoding];
    model.SetName(stream.ReadText(encoding));
    model.SetNameEn(stream.ReadText(encoding));
    model.SetComment(stream.ReadText(encoding));
    model.SetCommentEn(stream.ReadText(encoding));
    return stream.failed ? Outcome::kFormatError : Outcome::kRead;
}

Outcome ReadVertices(MMDModel& model, ByteStream& stream)
{
    LogPrintf(kLogConsole, "[Vertices]");
    u32 count = 0;
    if (!stream.ReadU32(count))
        return Outcome::kFormatError;
    LogPrintf(kLogConsole, "numVertex %d", static_cast<i32>(count));
    const u32 uvCount = model.pmxGlobals[kAdditionalUVCount];
    const u32 boneIndexSize = model.pmxGlobals[kBoneIndexSize];
    // The true size depends on the kind of each vertex, so this rules out only impossible counts.
    // A stream that still runs short is caught by the loop below.
    if (!RecordsFit(stream, count, LeastVertexSize(uvCount, boneIndexSize), "vertices"))
        return Outcome::kRefused;
    if (count > 0) {
        bool sized = model.positions.Resize(count) && model.normals.Resize(count) && model.uvs.Resize(count) &&
                     model.vertexSkins.Resize(count);
        for (u32 k = 0; k < uvCount; ++k)
            sized = sized && model.additionalUVs[k].Resize(count);
        if (!sized) {
            LogPrintf(kLogConsole, "Error: MMDImporter: %u vertices are too many.", count);
            return Outcome::kRefused;
        }
    }
    for (u32 i = 0; i < count && !stream.failed; ++i)
        if (!ReadVertex(model, stream, i, uvCount, boneIndexSize))
            return Outcome::kRefused;
    return stream.failed ? Outcome::kFormatError : Outcome::kRead;
}

// `removed`: the slots of the triangles left out, for the material runs.
Outcome ReadIndices(MMDModel& model, ByteStream& stream, Array<u32>& removed)
{
    LogPrintf(kLogConsole, "[VertexIndices]");
    u32 count = 0;
    if (!stream.ReadU32(count))
        return Outcome::kCleared;
    LogPrintf(kLogConsole, "numVertexIndex %d", static_cast<i32>(count));
    const u32 size = model.pmxGlobals[kVertexIndexSize];
    // Tested even when no indices follow, so a bad width is refused before the empty case can
    // return.
    if (IndexBytes(size) == 0) {
        LogPrintf(kLogConsole, "Error: MMDImporter: Unsupported vertexIndexSize %d", static_cast<i32>(size));
        return Outcome::kRefused;
    }
    // A model without triangles (bones and physics only) has none.
    if (count == 0)
        return Outcome::kRead;
    // The 64-bit product cannot wrap: 0x40000001 indices of 4 bytes would come out as 4 in 32 bits
    // and pass. Once this test holds, the 32-bit product below is exact.
    if (u64(count) * size > stream.Remaining())
        return Outcome::kCleared;
    const u8* block = stream.ReadBytes(count * size);
    if (!block || !model.indices.Resize(count))
        return Outcome::kCleared;
    for (u32 i = 0; i < count; ++i) {
        const u8* p = block + u64(i) * size;
        // The bytes are joined lowest first: 34 12 in hex gives 0x1234. Vertex indices are
        // unsigned, so a 2-byte 0xFFFF stays 65535.
        u32 value = p[0];
        if (size >= 2)
            value |= static_cast<u32>(p[1]) << 8;
        if (size == 4)
            value |= (static_cast<u32>(p[2]) << 16) | (static_cast<u32>(p[3]) << 24);
        model.indices[i] = value;
    }
    FlipTriangleWinding(model.indices);
    return DropBrokenTriangles(model, true, removed) ? Outcome::kRead : Outcome::kRefused;
}

// Reads the bone records, creating every bone first since records name
// later bones; then the per-model passes.
bool ReadBones(MMDModel& model, ByteStream& stream, u32 count)
{
    if (!RecordsFit(stream, count, LeastBoneSize(model.pmxGlobals[kBoneIndexSize]), "bones"))
        return false;
    if (count > 0 && !model.bones.Resize(count)) {
        LogPrintf(kLogConsole, "Error: MMDImporter: %u bones are too many.", count);
        return false;
    }
    for (std::shared_ptr<MMDBone>& bone : model.bones)
        bone = std::make_shared<MMDBone>(&model);
    for (u32 i = 0; i < count; ++i)
        if (!model.bones[i]->ParsePMX(static_cast<i32>(i), stream))
            return PmxRecordFailed(stream);
    RunBonePasses(model, true);
    return true;
}

// Common path for materials, morphs and display frames: make builds an empty record and parse
// fills it. All records exist before the first is parsed. Each parse must consume exactly one
// record, since nothing else moves the stream to the next.
template <typename Record, typename Make, typename Parse>
bool ReadRecords(ByteStream& stream, Array<std::shared_ptr<Record>>& list, u32 count, u64 leastSize,
                 const char* what, Make make, Parse parse)
{
    if (!RecordsFit(stream, count, leastSize, what))
        return false;
    if (count > 0 && !list.Resize(count)) {
        LogPrintf(kLogConsole, "Error: MMDImporter: %u %s are too many.", count, what);
        return false;
    }
    for (std::shared_ptr<Record>& record : list)
        record = make();
    for (u32 i = 0; i < count; ++i)
        if (!parse(*list[i], static_cast<i32>(i)))
            return PmxRecordFailed(stream);
    return true;
}

// The count of the morph, display-frame, rigid-body and joint sections: a
// stream too short for it fails.
bool ReadSectionCount(ByteStream& stream, u32& count)
{
    if (stream.Remaining() < 4) {
        stream.failed = 1;
        return false;
    }
    return stream.ReadU32(count);
}

} // namespace

// From the index section on, a missing count empties the model, while a record that fails to parse
// leaves in place what was read before it. Both return false.
bool MMDImporter::ParsePMX(MMDModel& model, const XMLConfig& config, ByteStream& stream)
{
    if (!model.textureStore)
        model.SetTextureStore(std::make_shared<TextureStore>());
    if (!model.rootBone)
        model.SetRootBone(std::make_shared<MMDBone>(&model));

    for (Outcome (*read)(MMDModel&, ByteStream&) : {ReadHeader, ReadVertices}) {
        const Outcome outcome = read(model, stream);
        if (outcome != Outcome::kRead)
            return Stop(model, outcome);
    }
    Array<u32> removedIndices;
    const Outcome indices = ReadIndices(model, stream, removedIndices);
    if (indices != Outcome::kRead)
        return Stop(model, indices);

    LogPrintf(kLogConsole, "[Textures]");
    u32 count = 0;
    if (!stream.ReadU32(count))
        return Fail(model);
    LogPrintf(kLogConsole, "numTexture %d", static_cast<i32>(count));
    if (!ReadPmxTextureTable(*model.textureStore, model.folderPath, stream, model.pmxGlobals[kEncoding], count))
        return FormatError();
    // Follows the texture table so that toon entries are added behind the file's own textures. The
    // PMD reader takes model.textures before its toon step; here the list is taken at the end and
    // includes them.
    SetupToonTextures(model);

    LogPrintf(kLogConsole, "[Materials]");
    if (!stream.ReadU32(count))
        return Fail(model);
    LogPrintf(kLogConsole, "numMaterial %d", static_cast<i32>(count));
    const u64 leastMaterial = MMDMaterial::MinPmxRecordSize(model.pmxGlobals[kTextureIndexSize]);
    if (!ReadRecords(
            stream, model.materials, count, leastMaterial, "materials",
            [&model] { return std::make_shared<MMDMaterial>(&model); },
            [&stream](MMDMaterial& material, i32 i) { return material.ParsePMX(i, stream); }))
        return false;
    // Tests the mark separately, in case a parser reported success on a stream that had run out.
    if (stream.failed)
        return FormatError();
    // Needs the materials as well as the slots removed from the index list, so it cannot move
    // ahead of this section.
    ShortenMaterialRuns(model, removedIndices);

    LogPrintf(kLogConsole, "[Bones]");
    if (!stream.ReadU32(count))
        return Fail(model);
    LogPrintf(kLogConsole, "numBone %d", static_cast<i32>(count));
    if (!ReadBones(model, stream, count))
        return false;
    if (stream.failed)
        return FormatError();

    LogPrintf(kLogConsole, "[Morphs]");
    if (!ReadSectionCount(stream, count))
        return Fail(model);
    LogPrintf(kLogConsole, "numMorph %d", static_cast<i32>(count));
    if (!ReadRecords(
            stream, model.morphs, count, kLeastMorphSize, "morphs",
            [&model] { return std::make_shared<MMDMorph>(&model); },
            [&stream](MMDMorph& morph, i32 i) { return morph.ParsePMX(i, stream); }))
        return false;
    if (stream.failed)
        return FormatError();

    LogPrintf(kLogConsole, "[DisplayFrames]");
    if (!ReadSectionCount(stream, count))
        return Fail(model);
    LogPrintf(kLogConsole, "numDisplayFrame %d", static_cast<i32>(count));
    if (!ReadRecords(
            stream, model.displayFrames, count, kLeastFrameSize, "display frames",
            [&model] { return MakeSharedDisplayFrame(&model); },
            [&stream](MMDDisplayFrame& frame, i32 i) { return frame.ParsePMX(i, stream); }))
        return false;
    if (stream.failed)
        return FormatError();

    LogPrintf(kLogConsole, "[RigidBodies]");
    if (!ReadSectionCount(stream, count))
        return Fail(model);
    LogPrintf(kLogConsole, "numRigidBody %d", static_cast<i32>(count));
    // Bodies come before the joints that refer to them by index. A failure here returns plainly,
    // without emptying the model.
    if (!ReadPmxRigidBodies(model, stream, count, config))
        return false;

    LogPrintf(kLogConsole, "[Joints]");
    // Unlike after the sections above, a stream already marked as failed empties the model here
    // instead of logging a format error.
    if (stream.failed || !ReadSectionCount(stream, count))
        return Fail(model);
    LogPrintf(kLogConsole, "numJoint %d", static_cast<i32>(count));
    if (!ReadPmxJoints(model, stream, count, config))
        return false;

    // File textures first, then the toon entries that were new.
    model.textures = model.textureStore->entries;
    // Reached only when all sections were read, so a model left partly read by an earlier return
    // is not finished.
    FinishModel(model);
    return true;
}

} // namespace VELMORA
