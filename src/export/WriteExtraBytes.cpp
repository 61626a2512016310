/*
 * Builds and saves the side file of per-vertex data. Each skin entry becomes one record, even when
 * its other data is missing, so a record's place in the chunk is its vertex index. A record takes
 * fixed fields first, then list values whose number follows from the deform kind.
 */
#include "config/XMLConfig.h"
#include "export/ChunkTableWriter.h"
#include "export/FileFrame.h"
#include "export/ModelBytesHeader.h"
#include "export/SideFile.h"
#include "export/WriteModelBytes.h"
#include "model/records/MMDModel.h"

namespace VELMORA {

namespace {

struct SkinCounts {
    u32 bones;
    u32 weights;
};

// Bone indices and weights listed per deform kind; SDEF adds its three
// vectors after the weight.
SkinCounts CountsOf(u32 boneTransform)
{
    // An SDEF vertex lists 2 bones, 1 weight and then 9 vector floats. An unknown kind lists
    // nothing, so its record has the fixed fields alone.
    switch (boneTransform) {
    case VertexSkin::kBDEF1: return {1, 0};
    case VertexSkin::kBDEF2: return {2, 1};
    case VertexSkin::kBDEF4: return {4, 4};
    case VertexSkin::kSDEF: return {2, 1};
    case VertexSkin::kQDEF: return {4, 4};
    default: return {0, 0};
    }
}

void PushListVector(ChunkTableWriter& writer, const f32* v)
{
    // The same conversion as for the vertex positions keeps both in one frame.
    const btVector3 mirrored = FilePosition(btVector3(v[0], v[1], v[2]));
    writer.PushListFloats(mirrored, 3);
}

} // namespace

void FillExtraBytes(ChunkTableWriter& writer, const MMDModel& model, const XMLConfig& config)
{
    writer.SetMagic("EXT1");
    // With false the options word stays 0, whatever the settings say.
    PushModelHeader(writer, model, config, false);
    writer.SetRecordBases();
    writer.BeginChunk("VTX_");
    // The skins set the record count; shorter position, normal or uv arrays are filled up with
    // default values.
    const u32 count = model.vertexSkins.Count();
    for (u32 i = 0; i < count; ++i) {
        const VertexSkin& skin = model.vertexSkins[i];
        const btVector3 position = i < model.positions.Count() ? model.positions[i] : btVector3(0, 0, 0);
        const btVector3 normal = i < model.normals.Count() ? model.normals[i] : btVector3(0, 0, 0);
        const TexCoord uv = i < model.uvs.Count() ? model.uvs[i] : TexCoord{};
        writer.BeginRecord();
        writer.PushInt(skin.noEdge != 0 ? 1 : 0);
        writer.PushFloats(FilePosition(position), 3);
        writer.PushFloats(FilePosition(normal), 3);
        writer.PushFloat(uv.u);
        writer.PushFloat(uv.v);
        writer.PushFloat(skin.edgeScale);
        // This byte tells a reader how many list values belong to the vertex.
        writer.PushByte(static_cast<u8>(skin.boneTransform));
        const SkinCounts counts = CountsOf(skin.boneTransform);
        for (u32 k = 0; k < counts.bones; ++k)
            writer.PushListInt(skin.boneIndices[k]);
        writer.PushListFloats(skin.weights, counts.weights);
        if (skin.boneTransform == VertexSkin::kSDEF) {
            PushListVector(writer, skin.sdefC);
            PushListVector(writer, skin.sdefR0);
            PushListVector(writer, skin.sdefR1);
        }
        writer.EndRecord();
    }
}

bool WriteExtraBytes(const MMDModel& model, const XMLConfig& config)
{
    ChunkTableWriter writer;
    FillExtraBytes(writer, model, config);
    return WriteSideFile(SideFilePath(config.outputPath, u".extra.bytes"), writer);
}

} // namespace VELMORA
