// Writes a scaled copy of a PMX model for the scaling benchmark:
//
//   make_scaled_pmx <in.pmx> <out.pmx> [--copies N] [--scale-morphs] [--morphs M] [--bones B]
//
// --copies N      N copies of the mesh side by side (vertices, triangles and
//                 materials); the vertex morphs stay on the first copy...
// --scale-morphs  ...unless this is given: then every copy has its own
//                 copy of every vertex morph.
// --morphs M      vertex morphs are repeated (under new names) until there
//                 are M of them.
// --bones B       bones without weights are added under the first bone
//                 until there are B.
//
// The model goes through the converter's own reader and is written back
// with the test suite's PMX writer: vertices, triangles, textures,
// materials, bones (without IK and inheritance) and vertex morphs. Other
// morphs, display frames, rigid bodies and joints are left out.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "config/XMLConfig.h"
#include "foundation/TextConvert.h"
#include "model/records/MMDBone.h"
#include "model/records/MMDMaterial.h"
#include "model/records/MMDModel.h"
#include "model/records/MMDMorph.h"
#include "model/records/MMDTexture.h"
#include "model/physics/PhysicsWorld.h"
#include "model/records/TextureStore.h"
#include "support/PmxBuilder.h"
#include "support/ReadModelAt.h"

using namespace VELMORA;

namespace {

std::u16string U16(const StringW& text)
{
    return std::u16string(text.CStr(), text.Length());
}

// Decimal digits are ASCII, so each char widens to one UTF-16 unit unchanged.
std::u16string Digits(u32 n)
{
    const std::string text = std::to_string(n);
    return std::u16string(text.begin(), text.end());
}

// Gives -1, PMX's mark for no texture, when the material has none or the model has no store. Other
// results must match the order in which main writes the texture list.
int TextureIndex(const MMDModel& model, const MMDTexture* texture)
{
    return texture && model.textureStore ? model.textureStore->PositionOf(texture) : -1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <in.pmx> <out.pmx> [--copies N] [--scale-morphs] [--morphs M] [--bones B]\n",
                     argv[0]);
        return 2;
    }
    u32 copies = 1, morphTarget = 0, boneTarget = 0;
    bool scaleMorphs = false;
    for (int i = 3; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the word after the option and moves i past it, so the loop doesn't read it as an
        // option. A missing or non-numeric word gives 0: one copy for --copies, and nothing added
        // for the two targets.
        const auto number = [&] { return i + 1 < argc ? static_cast<u32>(std::strtoul(argv[++i], nullptr, 10)) : 0u; };
        if (arg == "--copies")
            copies = number();
        else if (arg == "--scale-morphs")
            scaleMorphs = true;
        else if (arg == "--morphs")
            morphTarget = number();
        else if (arg == "--bones")
            boneTarget = number();
    }
    if (copies == 0)
        copies = 1;

    XMLConfig config;
    config.globalSettings.Validate();
    config.bulletPhysics.Validate();
    auto world = std::make_shared<PhysicsWorld>();
    auto model = std::make_shared<MMDModel>();
    const StringW input = FromUtf8(argv[1], static_cast<u32>(std::strlen(argv[1])));
    if (!ReadModelAt(*model, config, input, 0, world)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    const MMDModel& m = *model;

    PmxBuilder pmx;
    // Four-byte indices hold whatever counts the options lead to; one or two bytes would run out
    // as the copies multiply.
    pmx.vertexIndexSize = pmx.textureIndexSize = pmx.materialIndexSize = 4;
    pmx.boneIndexSize = pmx.morphIndexSize = pmx.rigidBodyIndexSize = 4;
    pmx.name = U16(m.modelNameJp);
    pmx.nameEn = pmx.name;

    // The model is held with z mirrored and the first two corners of every
    // triangle swapped: both are turned back.
    float width = 0;
    // Twice the largest distance from x = 0, plus 1, keeps neighbouring copies at least one unit
    // apart. For x from -8 to 6 the width is 17, so the second copy spans 9 to 23.
    for (const btVector3& p : m.positions)
        width = std::max(width, std::fabs(p.x()) * 2);
    width += 1;
    const u32 vertexCount = m.positions.Count();
    // Copies are written whole, one after another, so vertex v of copy c lands at c * vertexCount
    // + v. The triangles here and the scaled morphs below both count on that.
    for (u32 c = 0; c < copies; ++c) {
        const float shift = width * static_cast<float>(c);
        for (u32 v = 0; v < vertexCount; ++v) {
            PmxBuilder::Vertex vertex;
            const btVector3& p = m.positions[v];
            vertex.position = {p.x() + shift, p.y(), -p.z()};
            const btVector3 n = v < m.normals.Count() ? m.normals[v] : btVector3(0, 1, 0);
            vertex.normal = {n.x(), n.y(), -n.z()};
            if (v < m.uvs.Count())
                vertex.uv = {m.uvs[v].u, m.uvs[v].v};
            const VertexSkin skin = v < m.vertexSkins.Count() ? m.vertexSkins[v] : VertexSkin{};
            // PMX numbers the kinds 0 for one bone, 1 for two and 2 for four. SDEF and QDEF fall
            // to 2 here and are set to 1 just below.
            vertex.kind = skin.boneTransform == VertexSkin::kBDEF1 ? 0 : skin.boneTransform == VertexSkin::kBDEF2 ? 1 : 2;
            for (u32 k = 0; k < 4; ++k) {
                // Unused slots may hold a negative index; they are pointed at bone 0.
                vertex.bones[k] = skin.boneIndices[k] < 0 ? 0 : skin.boneIndices[k];
                vertex.weights[k] = skin.weights[k];
            }
            if (skin.boneTransform == VertexSkin::kSDEF || skin.boneTransform == VertexSkin::kQDEF)
                vertex.kind = 1;
            pmx.vertices.push_back(vertex);
        }
        // Stops before an incomplete last triangle. In copy 1 of a 100-vertex mesh, the stored
        // corners 4, 3, 5 are written as 103, 104, 105.
        for (u32 i = 0; i + 2 < m.indices.Count(); i += 3) {
            const u32 base = c * vertexCount;
            pmx.indices.push_back(m.indices[i + 1] + base);
            pmx.indices.push_back(m.indices[i] + base);
            pmx.indices.push_back(m.indices[i + 2] + base);
        }
    }

    // An empty entry still gets an empty name, because skipping it would shift the index of every
    // later texture.
    if (m.textureStore)
        for (const auto& entry : m.textureStore->entries)
            pmx.textures.push_back(entry ? U16(entry->fileName) : u"");
    // PMX materials hold only an index count and take their triangles in sequence from the index
    // list. They must therefore follow the order of the triangles, copy by copy. The first copy
    // keeps the plain names and later ones get _1, _2 and so on.
    for (u32 c = 0; c < copies; ++c)
        for (const auto& source : m.materials) {
            PmxBuilder::Material material;
            material.name = U16(source->nameJp) + (c ? u"_" + Digits(c) : u"");
            material.diffuse = {source->diffuse[0], source->diffuse[1], source->diffuse[2], source->diffuse[3]};
            material.specular = {source->specular[0], source->specular[1], source->specular[2]};
            material.specularPower = source->shiness;
            material.ambient = {source->ambient[0], source->ambient[1], source->ambient[2]};
            material.flags = static_cast<u8>(source->flags);
            material.texture = TextureIndex(m, source->texture.get());
            material.sphere = TextureIndex(m, source->sphereTexture.get());
            // Without a sphere texture the mode is cleared too, so no material asks for a sphere
            // map it lacks.
            material.sphereMode = material.sphere < 0 ? 0 : static_cast<u8>(source->sphereMode);
            material.indexCount = source->numIndex;
            pmx.materials.push_back(material);
        }

    for (const auto& source : m.bones) {
        if (source->index < 0)
            continue; // the generated root
        PmxBuilder::Bone bone;
        bone.name = U16(source->nameJp);
        bone.position = {source->origin.x(), source->origin.y(), -source->origin.z()};
        // A bone under the generated root becomes a root itself, since that parent is not written.
        // The other parents keep their index, which requires the bones to be listed in index order
        // with the generated root left out.
        bone.parent = source->parent && source->parent->index >= 0 ? source->parent->index : -1;
        bone.layer = static_cast<i32>(source->transformLayerID);
        // The mask keeps bits 0x0002, 0x0004, 0x0008, 0x0010 and 0x1000. In PMX the cleared bits
        // include those for IK and inheritance, which announce further data in the bone's record;
        // this tool fills in none.
        bone.flags = static_cast<u16>(source->flags & 0x101E);
        pmx.bones.push_back(bone);
    }
    // Counting starts at the bones already there, so a target at or below that number adds
    // nothing. The heights repeat every 100 bones: bone 250 sits at y = 5.
    for (u32 b = static_cast<u32>(pmx.bones.size()); b < boneTarget; ++b) {
        PmxBuilder::Bone bone;
        bone.name = u"extra" + Digits(b);
        bone.parent = 0;
        bone.position = {0, static_cast<f32>(b % 100) * 0.1f, 0};
        pmx.bones.push_back(bone);
    }

    std::vector<PmxBuilder::Morph> vertexMorphs;
    for (const auto& source : m.morphs) {
        if (!source || source->morphType != MMDMorph::kVertex || source->targetIndices.Empty())
            continue;
        PmxBuilder::Morph morph;
        morph.name = U16(source->nameJp);
        morph.panel = static_cast<u8>(source->panel);
        morph.kind = 1;
        // Stops at the shorter of the two arrays, so each element has both a vertex and an offset.
        for (u32 k = 0; k < source->targetIndices.Count() && k < source->offsets.Count(); ++k) {
            const btVector3& o = source->offsets[k];
            morph.elements.push_back({source->targetIndices[k], 0, {o.x(), o.y(), -o.z()}});
        }
        vertexMorphs.push_back(morph);
    }
    // Taken before anything is added, so both loops below copy only the model's own morphs and not
    // the copies.
    const std::size_t originals = vertexMorphs.size();
    // Copy 0 already has the originals, so this starts at 1: 10 morphs and 3 copies make 30. Each
    // element's index moves on by c * vertexCount to reach the same vertex in its own copy.
    for (u32 c = 1; scaleMorphs && c < copies; ++c)
        for (std::size_t i = 0; i < originals; ++i) {
            // This is a copy and not a reference, because push_back may move the vector's storage.
            PmxBuilder::Morph morph = vertexMorphs[i];
            morph.name += u"_c" + Digits(c);
            for (auto& element : morph.elements)
                element.index += static_cast<i32>(c * vertexCount);
            vertexMorphs.push_back(morph);
        }
    // Goes round the originals until the target is reached: 10 morphs and a target of 25 add 15,
    // named _r0 to _r14. They all move the first mesh copy. With no originals the loop is skipped,
    // as it would have nothing to repeat and would divide by zero.
    for (std::size_t i = 0; originals > 0 && vertexMorphs.size() < morphTarget; ++i) {
        PmxBuilder::Morph morph = vertexMorphs[i % originals];
        morph.name += u"_r" + Digits(static_cast<u32>(i));
        vertexMorphs.push_back(morph);
    }
    pmx.morphs = vertexMorphs;

    if (!pmx.WriteFile(argv[2])) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    std::printf("%s: %zu vertices, %zu triangles, %zu materials, %zu bones, %zu vertex morphs\n", argv[2],
                pmx.vertices.size(), pmx.indices.size() / 3, pmx.materials.size(), pmx.bones.size(), pmx.morphs.size());
    model->Clear();
    return 0;
}
