/*
 * Checks the pass that moves the open borders of a mesh outward. StretchModel builds the meshes;
 * OpenText shows the edge test alone as a string of flags, while Stretch runs the whole pass and
 * returns its log, after which the positions are compared with values worked out by hand. The edge
 * test is also compared with a slow, direct version on random meshes. The remaining tests cover
 * seams, neighbour areas, degenerate faces and the switch in PostLoad. Finish is called before a
 * model is measured or stretched directly, except for the empty one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "config/ConfigItems.h"
#include "config/XMLConfig.h"
#include "prepare/EdgeStretchPass.h"
#include "prepare/StretchModel.h"
#include "support/LogCapture.h"

namespace VELMORA {
namespace {

// A corner of the unit quad moves its 0.1 along the diagonal, which is this much on each axis: (0,
// 0) ends at (-0.0707, -0.0707).
constexpr f32 kDiagonal = 0.070710678f; // 0.1 / sqrt(2)

struct Pos {
    f32 x, y, z;
};

// An empty bone or material pattern sets no limit and an empty ignore pattern excludes nothing. A
// pattern that is given but matches nothing selects nothing, so the area then moves no vertex.
EdgeStretchArea Area(const char16_t* bones, const char16_t* materials, f64 stretch, f64 extrude = 0,
                     const char16_t* ignore = u"")
{
    EdgeStretchArea area;
    area.targetBoneName = StringW(bones);
    area.ignoreBoneName = StringW(ignore);
    area.materialName = StringW(materials);
    area.stretchLength = stretch;
    area.extrudeAmount = extrude;
    return area;
}

EdgeStretchEntry Entry(const EdgeStretchArea& target)
{
    EdgeStretchEntry entry;
    entry.targetArea = target;
    return entry;
}

std::vector<std::string> Stretch(MMDModel& model, const std::vector<EdgeStretchEntry>& entries)
{
    Array<EdgeStretchEntry> list;
    for (const EdgeStretchEntry& e : entries)
        list.PushBack(e);
    LogCapture log;
    RunEdgeStretch(model, list);
    return log.lines;
}

void ExpectPositions(const MMDModel& model, const std::vector<Pos>& expected)
{
    // The assertion leaves this helper alone, not the calling test; it keeps the loop from reading
    // past the shorter list.
    ASSERT_EQ(model.positions.Count(), expected.size());
    for (u32 i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(model.positions[i].x(), expected[i].x, 1e-6f) << "vertex " << i;
        EXPECT_NEAR(model.positions[i].y(), expected[i].y, 1e-6f) << "vertex " << i;
        EXPECT_NEAR(model.positions[i].z(), expected[i].z, 1e-6f) << "vertex " << i;
        EXPECT_EQ(model.positions[i].w(), 0.0f) << "vertex " << i;
    }
}

// Gives one character per index slot: slot 3 * f + j is the edge of face f from corner j to the
// next corner, and '1' means open. Prepare has to run before OpenEdges is read. A failed Prepare
// returns a text that matches no flag string, so the comparison reports it.
std::string OpenText(const MMDModel& model)
{
    EdgeStretchPass pass(const_cast<MMDModel&>(model));
    LogCapture quiet;
    if (!pass.Prepare())
        return "prepare failed";
    std::string text;
    for (u8 flag : pass.OpenEdges())
        text += flag ? '1' : '0';
    return text;
}

// Which edges are open, slot by slot.
TEST(EdgeStretch, OpenEdges)
{
    struct Case { const char* name; std::string expected; };
    std::vector<std::pair<StretchModel, Case>> cases;

    { // a quad: the diagonal is shared, the four sides are open
        // Slots 0 to 2 are the first triangle and 3 to 5 the second; slots 2 and 3 are the
        // diagonal, which each triangle finds in the other, so both are 0.
        StretchModel m;
        m.Quad(0, 0);
        m.Material(u"skin", 2);
        cases.emplace_back(std::move(m), Case{"quad", "110011"});
    }
    { // a closed tetrahedron
        StretchModel m;
        m.Point(0, 0, 0), m.Point(1, 0, 0), m.Point(0, 1, 0), m.Point(0, 0, 1);
        m.Face(0, 2, 1), m.Face(0, 1, 3), m.Face(0, 3, 2), m.Face(1, 2, 3);
        m.Material(u"skin", 4);
        cases.emplace_back(std::move(m), Case{"closed", "000000000000"});
    }
    { // the diagonal shared with a face of another material is open
        StretchModel m;
        m.Quad(0, 0);
        m.Material(u"skin", 1);
        m.Material(u"cloth", 1);
        cases.emplace_back(std::move(m), Case{"two materials", "111111"});
    }
    { // separate vertices within the tolerance (0.0001) share the edge
        StretchModel m;
        m.Vertex(0, 0), m.Vertex(1, 0), m.Vertex(1, 1);
        m.Vertex(0.00005f, 0.00005f), m.Vertex(1, 1.00005f), m.Vertex(0, 1);
        m.Face(0, 1, 2), m.Face(3, 4, 5);
        m.Material(u"skin", 2);
        cases.emplace_back(std::move(m), Case{"within tolerance", "110011"});
    }
    { // beyond it both are open
        StretchModel m;
        m.Vertex(0, 0), m.Vertex(1, 0), m.Vertex(1, 1);
        m.Vertex(0.0002f, 0), m.Vertex(1, 1), m.Vertex(0, 1);
        m.Face(0, 1, 2), m.Face(3, 4, 5);
        m.Material(u"skin", 2);
        cases.emplace_back(std::move(m), Case{"beyond tolerance", "111111"});
    }
    { // a degenerate face: its two edges between the same vertices pair up
        // The edges are 0-0, 0-1 and 1-0. The last two match each other in opposite directions,
        // while 0-0 finds no partner and counts as open.
        StretchModel m;
        m.Vertex(0, 0), m.Vertex(1, 0);
        m.Face(0, 0, 1);
        m.Material(u"skin", 1);
        cases.emplace_back(std::move(m), Case{"degenerate", "100"});
    }
    { // index counts beyond the index array are cut; faces of no material stay closed
        // The material covers the first triangle alone. Its diagonal finds no partner within the
        // material and is open, and the slots of the second triangle keep their 0.
        StretchModel m;
        m.Quad(0, 0);
        m.Material(u"skin", 1);
        cases.emplace_back(std::move(m), Case{"material short", "111000"});
    }
    for (auto& [model, c] : cases) {
        model.Finish();
        EXPECT_EQ(OpenText(*model.model), c.expected) << c.name;
    }
}

// The edge test as the plain walk over the material's faces.
std::string StraightOpenEdges(const MMDModel& model, f32 tolerance)
{
    const Array<u32>& idx = model.indices;
    // Slots outside the materials' ranges are never written below and stay '0'.
    std::string text(idx.Count(), '0');
    // The tolerance applies to each axis separately, so two points may be further apart than it in
    // a straight line and still be near.
    auto near = [&](u32 a, u32 b) {
        const btVector3 &p = model.positions[a], &q = model.positions[b];
        return std::fabs(p.x() - q.x()) <= tolerance && std::fabs(p.y() - q.y()) <= tolerance &&
               std::fabs(p.z() - q.z()) <= tolerance;
    };
    u32 first = 0;
    for (const auto& material : model.materials) {
        // The range is cut at the end of the index array, but first advances below by the uncut
        // count. With 6 indices and a count of 9, the next material starts at 9 with its end at 6,
        // and its loop does not run.
        const u32 end = std::min<u32>(first + material->numIndex, idx.Count());
        for (u32 f = first; f + 2 < end; f += 3) {
            for (u32 j = 0; j < 3; ++j) {
                const u32 p = idx[f + j], q = idx[f + (j + 1) % 3];
                // The walk also meets the edge itself, so a count of 1 means no partner. It stops
                // at 2 because further matches change nothing.
                u32 count = 0;
                for (u32 g = first; g + 2 < end && count < 2; g += 3) {
                    for (u32 k = 0; k < 3 && count < 2; ++k) {
                        const u32 x = idx[g + k], y = idx[g + (k + 1) % 3];
                        if ((x == p && y == q) || (x == q && y == p) || (near(x, p) && near(y, q)) ||
                            (near(x, q) && near(y, p)))
                            ++count;
                    }
                }
                text[f + j] = count == 1 ? '1' : '0';
            }
        }
        first += material->numIndex;
    }
    return text;
}

TEST(EdgeStretch, OpenEdgesMatchThePlainWalkOnRandomMeshes)
{
    // The fixed seed repeats the same meshes from run to run. They may differ between standard
    // libraries, since the standard does not fix how uniform_int_distribution draws its numbers.
    std::mt19937 rng(1217);
    std::uniform_int_distribution<int> small(0, 7);
    // Zero pairs equal coordinates alone, 0.0001 separates some copies from their originals, 0.01
    // spans the height jitter of up to 0.007 but not the grid step of 0.1, and 0.3 reaches across
    // cells.
    const f32 tolerances[] = {0.0f, 0.0001f, 0.01f, 0.3f};
    u32 open = 0, closed = 0;
    for (int round = 0; round < 200; ++round) {
        StretchModel m;
        m.model->settings.sameVertexLengthEdgeStretch = tolerances[round % 4];
        // A jittered grid, with copies of some vertices near their originals.
        const int side = 2 + small(rng);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                m.Point(static_cast<f32>(x) * 0.1f, static_cast<f32>(y) * 0.1f, static_cast<f32>(small(rng)) * 0.001f);
        const u32 grid = m.model->positions.Count();
        for (u32 k = 0; k < grid / 2; ++k) {
            // Taken by value, because adding a point may move the array that holds the original.
            const btVector3 p = m.model->positions[static_cast<u32>(rng() % grid)];
            // The shift runs from -0.00009 to 0.00012, so with a tolerance of 0.0001 a shift of 4
            // steps falls outside and the others inside.
            m.Point(p.x() + static_cast<f32>(small(rng) - 3) * 0.00003f, p.y(), p.z());
        }
        const u32 count = m.model->positions.Count();
        const int faces = 1 + static_cast<int>(rng() % 60);
        for (int f = 0; f < faces; ++f) {
            const u32 a = static_cast<u32>(rng() % grid);
            const u32 step = (rng() & 1) ? 1 : static_cast<u32>(side);
            const u32 b = (a + step) % grid, c = (a + step + 1) % grid;
            // One time in eight a corner is replaced by some copied vertex. The grid has at least
            // 4 points and so at least 2 copies, which keeps the divisor above zero.
            auto pick = [&](u32 v) { return small(rng) == 0 ? static_cast<u32>(grid + rng() % (count - grid)) : v; };
            if (small(rng) == 0)
                m.Face(pick(a), pick(a), pick(b)); // degenerate
            else
                m.Face(pick(a), pick(b), pick(c));
        }
        u32 left = static_cast<u32>(faces);
        while (left > 0) {
            const u32 n = std::min<u32>(left, 1 + static_cast<u32>(rng() % 20));
            m.Material(u"m", n);
            left -= n;
        }
        m.Finish();
        const std::string expected = StraightOpenEdges(*m.model, tolerances[round % 4]);
        ASSERT_EQ(OpenText(*m.model), expected) << "round " << round;
        for (char c : expected)
            (c == '1' ? open : closed) += 1;
    }
    // Guards against a comparison that passes because the meshes produced nearly all open or all
    // closed edges.
    EXPECT_GT(open, 100u);
    EXPECT_GT(closed, 100u);
}

TEST(EdgeStretch, MovesOpenBordersByHand)
{
    struct Case {
        const char* name;
        EdgeStretchArea area;
        std::vector<Pos> expected;
        const char* outcome;
    };
    const f32 d = kDiagonal;
    // The quad faces +z, so the extrusion shows in z alone and a negative amount goes to the back.
    // The number in the outcome line counts moved vertices, here the four corners. The area with
    // both amounts at zero moves nothing, as do the cases whose patterns leave no vertex.
    const Case cases[] = {
        {"stretch", Area(u"", u"", 0.1),
         {{-d, -d, 0}, {1 + d, -d, 0}, {1 + d, 1 + d, 0}, {-d, 1 + d, 0}}, "  EdgeStretch: Processed. 4"},
        {"stretch and extrude", Area(u"", u"", 0.1, 0.2),
         {{-d, -d, 0.2f}, {1 + d, -d, 0.2f}, {1 + d, 1 + d, 0.2f}, {-d, 1 + d, 0.2f}},
         "  EdgeStretch: Processed. 4"},
        {"extrude inward", Area(u"", u"skin", 0, -0.5),
         {{0, 0, -0.5f}, {1, 0, -0.5f}, {1, 1, -0.5f}, {0, 1, -0.5f}}, "  EdgeStretch: Processed. 4"},
        {"presets", Area(u"", u"", 0, 0), {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, "  EdgeStretch: No process."},
        {"no such bone", Area(u"nobone", u"", 0.1), {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
         "  EdgeStretch: No process."},
        {"ignored bone", Area(u"", u"", 0.1, 0, u"bo*"), {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
         "  EdgeStretch: No process."},
        {"other material", Area(u"", u"cloth", 0.1), {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
         "  EdgeStretch: No process."},
    };
    for (const Case& c : cases) {
        StretchModel m;
        m.PlacedBone(u"bone");
        m.Quad(0, 0);
        m.Material(u"skin", 2);
        m.Finish();
        const std::vector<std::string> log = Stretch(*m.model, {Entry(c.area)});
        ExpectPositions(*m.model, c.expected);
        // Reading the last line of an empty log would be undefined.
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back(), c.outcome) << c.name;
    }
}

TEST(EdgeStretch, LogLinesAsWritten)
{
    StretchModel m;
    m.PlacedBone(u"bone");
    m.Quad(0, 0);
    m.Material(u"skin", 2);
    m.Finish();
    const std::vector<std::string> log = Stretch(*m.model, {Entry(Area(u"bo*", u"", 0.1))});
    // Lines are compared letter for letter, spelling and double spaces included; the double spaces
    // are where an empty pattern is printed. An empty pattern reports 0 IDs although it sets no
    // limit.
    const std::vector<std::string> expected = {
        " [EdgeStretch] Preapre SameVertexLengthStretchEdge 0.000100",
        "[ProcessEdgeStretch]",
        " _MatchEdgeStretchArea",
        " targetBoneName bo* targetBoneIDs: 1",
        " ignoreBoneName  ignoreBoneIDs: 0",
        " materialName  materialIDs: 0",
        " [ProcessEdgeStretch] Normally.",
        "[EdgeStretch:PostProcess]",
        "  EdgeStretch: Processed. 4",
    };
    EXPECT_EQ(log, expected);

    StretchModel empty;
    EXPECT_EQ(Stretch(*empty.model, {Entry(Area(u"", u"", 0.1))}),
              (std::vector<std::string>{" [EdgeStretch] Preapre SameVertexLengthStretchEdge 0.000100",
                                        "[EdgeStretch:PostProcess]"}));
}

// Directions that cancel: a bow tie of two triangles meeting at vertex 0.
// Vertex 0 falls back to +z; the others still move outward.
TEST(EdgeStretch, CancellingDirectionsFallBackToZ)
{
    // The triangles lie on opposite sides of vertex 0, so their outward directions are +x and -x
    // and sum to zero. Both wind towards -z, which shows that the fallback is a fixed +z and not
    // the face normal.
    StretchModel m;
    m.Vertex(0, 0), m.Vertex(1, 1), m.Vertex(1, -1), m.Vertex(-1, -1), m.Vertex(-1, 1);
    m.Face(0, 1, 2), m.Face(0, 3, 4);
    m.Material(u"skin", 2);
    m.Finish();
    Stretch(*m.model, {Entry(Area(u"", u"", 0.1))});
    const btVector3& centre = m.model->positions[0];
    EXPECT_NEAR(centre.x(), 0, 1e-6f);
    EXPECT_NEAR(centre.y(), 0, 1e-6f);
    EXPECT_NEAR(centre.z(), 0.1f, 1e-6f);
    for (u32 v = 1; v < 5; ++v) {
        const btVector3& p = m.model->positions[v];
        EXPECT_TRUE(std::isfinite(p.x()) && std::isfinite(p.y()) && std::isfinite(p.z())) << v;
        EXPECT_GT(std::fabs(p.x()), 1.0f) << v; // moved outward
    }
}

// A vertex split at a seam moves with its twin in the same material; a
// vertex of another material at the same place does not.
TEST(EdgeStretch, SeamTwinsMoveTogether)
{
    // Vertex 0 touches the open edge 0-1 and its twin 4 the open edge 3-4. Both end at (-d, -d),
    // the place of a corner with two open edges, so each counts the other's edge. Moved separately
    // they would tear the seam.
    StretchModel m;
    m.Vertex(0, 0), m.Vertex(1, 0), m.Vertex(1, 1), m.Vertex(0, 1), m.Vertex(0, 0);
    m.Face(0, 1, 2), m.Face(4, 2, 3);
    const u32 other = m.Vertex(0, 0);
    m.Vertex(-1, 0), m.Vertex(-1, -1);
    m.Face(other, other + 1, other + 2);
    m.Material(u"skin", 2);
    m.Material(u"cloth", 1);
    m.Finish();
    EXPECT_EQ(OpenText(*m.model), "110011111");
    Stretch(*m.model, {Entry(Area(u"", u"skin", 0.1))});
    const f32 d = kDiagonal;
    ExpectPositions(*m.model,
                    {{-d, -d, 0}, {1 + d, -d, 0}, {1 + d, 1 + d, 0}, {-d, 1 + d, 0}, {-d, -d, 0}, {0, 0, 0}, {-1, 0, 0},
                     {-1, -1, 0}});
}

// Neighbour mode keeps the vertices of each area near the other's edges.
// Without bone patterns every vertex starts in both areas (8 to start
// with); the faces come from the materials: the upper quad is the hair, the
// lower one the head, 0.02 below it.
TEST(EdgeStretch, NeighbourMode)
{
    struct Case {
        const char* name;
        const char16_t* neighbourMaterial;
        std::vector<Pos> expected;
        std::vector<std::string> counts;
    };
    // In the first case the hair drops the two top vertices at 2.02, far from the head's edges,
    // and the head's area drops the two at 0, so each goes from 8 to 6. The facing borders then
    // move towards each other: 1.02 - 0.1 = 0.92 and 1 + 0.05 = 1.05, with x unchanged. In the
    // second case the neighbour has no edges to be near, so the target loses all 8 and nothing
    // moves.
    const Case cases[] = {
        {"near",
         u"head",
         {{0, 0.92f, 0}, {1, 0.92f, 0}, {1, 2.02f, 0}, {0, 2.02f, 0}, {0, 0, 0}, {1, 0, 0}, {1, 1.05f, 0},
          {0, 1.05f, 0}},
         {"  targetArea vertexCount 8 to 6", "  neighborArea vertexCount 8 to 6"}},
        {"no neighbour faces",
         u"nothing",
         {{0, 1.02f, 0}, {1, 1.02f, 0}, {1, 2.02f, 0}, {0, 2.02f, 0}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
         {"  targetArea vertexCount 8 to 0", "  neighborArea vertexCount 8 to 6"}},
    };
    for (const Case& c : cases) {
        StretchModel m;
        m.Quad(0, 1.02f);
        m.Quad(0, 0);
        m.Material(u"hair", 2);
        m.Material(u"head", 2);
        m.Finish();
        EdgeStretchEntry entry = Entry(Area(u"", u"hair", 0.1));
        entry.neighborEnabled = 1;
        // The gap of 0.02 between the quads lies within this distance.
        entry.neighborLength = 0.05;
        entry.neighborArea = Area(u"", c.neighbourMaterial, 0.05);
        const std::vector<std::string> log = Stretch(*m.model, {entry});
        ExpectPositions(*m.model, c.expected);
        for (const std::string& line : c.counts)
            EXPECT_NE(std::find(log.begin(), log.end(), line), log.end()) << c.name << ": " << line;
        EXPECT_NE(std::find(log.begin(), log.end(), " [ProcessEdgeStretch] Neighbor."), log.end());
    }
}

// Zero-length edges, collapsed faces and settings beyond the float range
// give no NaN.
TEST(EdgeStretch, DegenerateInputStaysFinite)
{
    StretchModel m;
    m.Vertex(0, 0), m.Vertex(0, 0), m.Vertex(0, 0);        // a face at one point
    m.Vertex(1, 1), m.Vertex(2, 2), m.Vertex(3, 3);        // a face on a line
    m.Vertex(5, 5), m.Vertex(5, 5), m.Vertex(6, 5);        // a zero-length edge
    m.Vertex(0, 9), m.Vertex(1, 9), m.Vertex(1, 10);       // a plain face
    m.Face(0, 1, 2), m.Face(3, 4, 5), m.Face(6, 7, 8), m.Face(9, 10, 11);
    m.Material(u"skin", 4);
    m.Finish();
    Stretch(*m.model, {Entry(Area(u"", u"", 1e300, -1e300)), Entry(Area(u"", u"", 0.1))});
    for (u32 v = 0; v < m.model->positions.Count(); ++v) {
        const btVector3& p = m.model->positions[v];
        // NaN alone fails here; a coordinate may become infinite through the first entry.
        EXPECT_FALSE(std::isnan(p.x()) || std::isnan(p.y()) || std::isnan(p.z())) << v;
    }
    // These faces lie in the plane z = 0, so an extrusion of any of them would show in z.
    for (u32 v = 0; v < 9; ++v) // only the plain face moved
        EXPECT_EQ(m.model->positions[v].z(), 0.0f) << v;
}

TEST(EdgeStretch, PostLoadRunsItOnlyWithEntries)
{
    XMLConfig config;
    config.globalSettings.Validate();
    config.globalSettings.edgeStretchEnabled = 1;
    auto lines = [&](StretchModel& m) {
        LogCapture log;
        m.model->PostLoad(config);
        std::string text;
        for (const std::string& l : log.lines)
            text += l + "\n";
        return text;
    };
    // Each run gets its own model because PostLoad changes it. The three runs show that the pass
    // needs both the flag and at least one entry: flag without entries, then both, then an entry
    // without the flag.
    StretchModel without;
    without.Quad(0, 0);
    without.Material(u"skin", 2);
    EXPECT_EQ(lines(without).find("EdgeStretch"), std::string::npos);

    config.edgeStretchList.PushBack(Entry(Area(u"", u"", 0.1)));
    StretchModel with;
    with.Quad(0, 0);
    with.Material(u"skin", 2);
    EXPECT_NE(lines(with).find("  EdgeStretch: Processed. 4"), std::string::npos);
    EXPECT_NEAR(with.model->positions[0].x(), -kDiagonal, 1e-6f);
    EXPECT_NEAR(with.model->boundingBoxMin.x(), -kDiagonal, 1e-6f); // the later passes see the moved mesh

    config.globalSettings.edgeStretchEnabled = 0;
    StretchModel off;
    off.Quad(0, 0);
    off.Material(u"skin", 2);
    EXPECT_EQ(lines(off).find("EdgeStretch"), std::string::npos);
}

} // namespace
} // namespace VELMORA
