// Writes a small model that holds the cases readers stumble over, for the
// reader checks:
//   write_reader_check_model <folder>  ->  <folder>/check.pmx, <folder>/tex/skin.bmp
// - a vertex morph whose offsets are all zero ("still");
// - a morph on two vertices no triangle uses ("loose"), which becomes a
//   mesh group without faces when morphs are not combined;
// - materials that cover three of the four triangles;
// - a material with alpha 0, one with alpha 0.1, one textured;
// - control characters in a material, a morph and a bone name.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/PmxBuilder.h"

namespace {

using VELMORA::PmxBuilder;
using VELMORA::u8;

// A 2 x 2 24-bit BMP.
std::vector<u8> SmallBmp()
{
    std::vector<u8> bmp = {'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 2, 0, 0, 0, 2, 0,
                           0, 0, 1, 0, 24, 0, 0, 0, 0, 0, 16, 0, 0, 0, 0x13, 0x0B, 0, 0, 0x13, 0x0B, 0, 0,
                           0, 0, 0, 0, 0, 0, 0, 0};
    const u8 pixels[16] = {0, 0, 255, 255, 255, 255, 0, 0, 255, 255, 255, 255, 0, 0, 255, 0};
    bmp.insert(bmp.end(), pixels, pixels + 16);
    return bmp;
}

PmxBuilder MakeModel()
{
    PmxBuilder pmx;
    pmx.name = u"reader check";
    // Two quads side by side (vertices 0-3 and 4-7), two loose vertices.
    const float xs[] = {0, 1, 1, 0, 2, 3, 3, 2};
    const float ys[] = {0, 0, 1, 1, 0, 0, 1, 1};
    for (int v = 0; v < 8; ++v) {
        PmxBuilder::Vertex vertex;
        vertex.position = {xs[v], ys[v], 0};
        vertex.normal = {0, 0, -1};
        vertex.uv = {xs[v] / 3, 1 - ys[v]};
        pmx.vertices.push_back(vertex);
    }
    for (float x : {5.0f, 6.0f}) {
        PmxBuilder::Vertex vertex;
        vertex.position = {x, 3, 0};
        pmx.vertices.push_back(vertex);
    }
    pmx.indices = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
    pmx.textures = {u"tex\\skin.bmp"};

    PmxBuilder::Material textured;
    textured.name = u"skin";
    textured.texture = 0;
    textured.indexCount = 3;
    PmxBuilder::Material hidden;
    hidden.name = u"hid\nden";
    hidden.diffuse = {1, 1, 1, 0};
    hidden.indexCount = 3;
    PmxBuilder::Material lens;
    lens.name = u"lens";
    lens.diffuse = {0.5f, 0.5f, 1, 0.1f};
    lens.indexCount = 3; // the fourth triangle has no material
    pmx.materials = {textured, hidden, lens};

    PmxBuilder::Bone root;
    root.name = u"センター\t";
    pmx.bones = {root};

    const auto vertexMorph = [](const char16_t* name, std::vector<std::pair<int, PmxBuilder::Vec3>> moves) {
        PmxBuilder::Morph morph;
        morph.name = name;
        morph.kind = 1;
        for (const auto& [vertex, offset] : moves)
            morph.elements.push_back({vertex, 0, {offset[0], offset[1], offset[2]}});
        return morph;
    };
    pmx.morphs = {vertexMorph(u"loose", {{8, {0, 1, 0}}, {9, {0, 1, 0}}}),
                  vertexMorph(u"still", {{0, {0, 0, 0}}, {1, {0, 0, 0}}}),
                  vertexMorph(u"smi\x1fle", {{2, {0, 0.5f, 0}}})};
    return pmx;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    std::error_code error;
    std::filesystem::create_directories(folder + "/tex", error);
    if (!MakeModel().WriteFile(folder + "/check.pmx"))
        return 1;
    const std::vector<u8> bmp = SmallBmp();
    std::ofstream image(folder + "/tex/skin.bmp", std::ios::binary | std::ios::trunc);
    image.write(reinterpret_cast<const char*>(bmp.data()), static_cast<std::streamsize>(bmp.size()));
    return image.good() ? 0 : 1;
}
