// Times the geometry passes of the post-load step on large generated
// models: vertex snapping on a million vertices, and the edge stretch (open
// edges included) on a million triangles.
//
//   bench_prepare

#include <chrono>
#include <cmath>
#include <ctime>
#include <cstdio>
#include <memory>
#include <random>

#include "config/ConfigItems.h"
#include "foundation/Log.h"
#include "model/records/MMDMaterial.h"
#include "model/records/MMDModel.h"
#include "prepare/EdgeStretchPass.h"
#include "prepare/PostLoad.h"
#include "prepare/SameVertex.h"
#include "prepare/StraightSnap.h"

using namespace VELMORA;

namespace {

// Processor time of this process: the machine may be shared.
struct Timer {
    std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();
    std::clock_t cpu = std::clock();

    void Print(const char* what) const
    {
        const double wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
        const double cpuSeconds = static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC;
        std::printf("%s: %.3f s (processor %.3f s)\n", what, wallSeconds, cpuSeconds);
    }
};

btVector3 Point(f32 x, f32 y, f32 z)
{
    btVector3 p(x, y, z);
    p.setW(0);
    return p;
}

// A wavy sheet of side x side points, 1 cm apart, each point stored twice
// (as at UV seams) with the copy up to 0.4 mm away; faces use the first copy
// on one half and the second on the other, and `materials` strips divide
// the faces.
void BuildSheet(MMDModel& model, u32 side, u32 materials)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<f32> jitter(-0.0004f, 0.0004f);
    model.settings.Validate();
    for (u32 y = 0; y < side; ++y)
        for (u32 x = 0; x < side; ++x) {
            const f32 px = static_cast<f32>(x) * 0.01f, pz = static_cast<f32>(y) * 0.01f;
            const f32 py = std::sin(px * 3.0f) * std::cos(pz * 3.0f) * 0.2f;
            model.positions.PushBack(Point(px, py, pz));
            model.positions.PushBack(Point(px + jitter(rng), py + jitter(rng), pz + jitter(rng)));
        }
    for (u32 i = 0; i < model.positions.Count(); ++i) {
        model.normals.PushBack(Point(0, 1, 0));
        VertexSkin skin;
        skin.boneIndices[0] = 0;
        skin.weightPercents[0] = 100;
        model.vertexSkins.PushBack(skin);
    }
    auto at = [&](u32 x, u32 y) { return (y * side + x) * 2 + (x < side / 2 ? 0 : 1); };
    for (u32 y = 0; y + 1 < side; ++y)
        for (u32 x = 0; x + 1 < side; ++x) {
            const u32 a = at(x, y), b = at(x + 1, y), c = at(x + 1, y + 1), d = at(x, y + 1);
            for (u32 v : {a, b, c, a, c, d})
                model.indices.PushBack(v);
        }
    const u32 faces = model.indices.Count() / 3;
    for (u32 m = 0; m < materials; ++m) {
        auto material = std::make_shared<MMDMaterial>(&model);
        material->nameJp = StringW(u"sheet");
        const u32 first = faces * m / materials, last = faces * (m + 1) / materials;
        material->numIndex = (last - first) * 3;
        model.materials.PushBack(material);
    }
    ComputeMaterialOfIndex(model);
}

} // namespace

int main()
{
    SetLogSink([](const char*, std::size_t) {});

    { // Snapping: 1,000,000 vertices at 1 mm.
        MMDModel model;
        BuildSheet(model, 708, 1);
        const u32 count = model.positions.Count();
        const Timer timer;
        const u32 snapped = SnapSameVertices(model.positions, 0.001f);
        std::printf("snapping: %u vertices, length 0.001, %u snapped\n", count, snapped);
        timer.Print("snapping");

        // The pairwise walk on the first 40,000, for scale.
        Array<btVector3> part;
        for (u32 i = 0; i < 40000; ++i)
            part.PushBack(model.positions[i]);
        const Timer pairwise;
        StraightSnap(part, 0.001f);
        pairwise.Print("snapping, pairwise walk over the first 40000 vertices");
    }

    { // Edge stretch: about 1,000,000 triangles in 8 materials.
        MMDModel model;
        BuildSheet(model, 708, 8);
        Array<EdgeStretchEntry> entries;
        EdgeStretchEntry entry;
        entry.targetArea.materialName = StringW(u"sheet");
        entry.targetArea.stretchLength = 0.001;
        entries.PushBack(entry);
        const Timer timer;
        RunEdgeStretch(model, entries);
        std::printf("edge stretch: %u triangles, %u vertices, 8 materials\n", model.indices.Count() / 3,
                    model.positions.Count());
        timer.Print("edge stretch");
    }
    SetLogSink({});
    return 0;
}
