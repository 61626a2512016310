/*
 * Finds the border edges of each material, gathers outward and normal pushes for the vertices on
 * them, and moves those vertices together at the end. Prepare builds the open-edge flags, material
 * ranges and cell grid that the later steps read, so it has to succeed before ProcessEdgeStretch.
 * An entry then passes through area matching, optional neighbour filtering and StretchArea, whose
 * helpers add to the shared accumulators. Positions change only in PostProcess, which keeps the
 * grid and the cached vertex lists valid while entries are processed.
 */
#include "prepare/EdgeStretchPass.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

#include "config/ConfigItems.h"
#include "foundation/Log.h"
#include "foundation/Wildcard.h"
#include "model/records/MMDBone.h"
#include "model/records/MMDMaterial.h"
#include "model/records/MMDModel.h"
#include "model/records/VertexSkin.h"

namespace VELMORA {
namespace {

// Lengths at or below this count as none.
constexpr f32 kTiny = 1e-7f;
// Non-finite positions have no grid cell; they share this one, which no
// block of finite cells reaches.
constexpr GridCell kNonFiniteCell{std::numeric_limits<i64>::min(), std::numeric_limits<i64>::min(),
                                  std::numeric_limits<i64>::min()};

// Carries no w, unlike btVector3, so code that writes a position back has to preserve w itself.
struct F3 {
    f32 x = 0, y = 0, z = 0;
};

F3 Of(const btVector3& v)
{
    return F3{v.x(), v.y(), v.z()};
}
F3 Add(F3 a, F3 b)
{
    return F3{a.x + b.x, a.y + b.y, a.z + b.z};
}
F3 Sub(F3 a, F3 b)
{
    return F3{a.x - b.x, a.y - b.y, a.z - b.z};
}
F3 Scale(F3 a, f32 s)
{
    return F3{a.x * s, a.y * s, a.z * s};
}
f32 Dot(F3 a, F3 b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
// Argument order sets the sign: x cross y is +z, y cross x is -z.
F3 Cross(F3 a, F3 b)
{
    return F3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// The squares overflow to infinity once a component passes about 1.8e19; callers test the result
// before dividing by it.
f32 Length(F3 a)
{
    return std::sqrt(Dot(a, a));
}

// A length that can divide: above FLT_EPSILON and finite (an overflowing
// difference of huge coordinates gives no direction).
bool Usable(f32 length)
{
    return length > FLT_EPSILON && std::isfinite(length);
}

// The configuration's doubles as the floats the pass works in; a value
// beyond the float range is held at its edge, a NaN counts as 0.
f32 NarrowSetting(f64 value)
{
    if (std::isnan(value))
        return 0;
    // Clamped before the cast, because converting a double outside the float range is undefined. A
    // setting of 1e300 becomes FLT_MAX.
    return static_cast<f32>(std::clamp(value, -static_cast<f64>(FLT_MAX), static_cast<f64>(FLT_MAX)));
}

// An index past the end reads as not flagged.
bool Flagged(const Array<u8>& flags, u32 i)
{
    return i < flags.Count() && flags[i] != 0;
}

template <typename Records>
std::vector<u32> FindByPatterns(const Records& records, const StringW& patterns)
{
    std::vector<u32> found;
    if (patterns.Empty())
        return found;
    // Walking upwards leaves the indices in ascending order, which the binary search in Contains
    // depends on.
    for (u32 i = 0; i < records.Count(); ++i)
        if (records[i] && MatchWildcardList(records[i]->nameJp, patterns.CStr(), -1))
            found.push_back(i);
    return found;
}

bool Contains(const std::vector<u32>& sorted, i32 value)
{
    // The sign is tested before the cast; otherwise -1 would be looked up as 4294967295.
    return value >= 0 && std::binary_search(sorted.begin(), sorted.end(), static_cast<u32>(value));
}

} // namespace

std::vector<u32> FindBonesByPatterns(const MMDModel& model, const StringW& patterns)
{
    return FindByPatterns(model.bones, patterns);
}

std::vector<u32> FindMaterialsByPatterns(const MMDModel& model, const StringW& patterns)
{
    return FindByPatterns(model.materials, patterns);
}

EdgeStretchPass::EdgeStretchPass(MMDModel& m) : model(m) {}

bool EdgeStretchPass::Near(u32 a, u32 b) const
{
    const btVector3& p = model.positions[a];
    const btVector3& q = model.positions[b];
    return std::fabs(p.x() - q.x()) <= tolerance && std::fabs(p.y() - q.y()) <= tolerance &&
           std::fabs(p.z() - q.z()) <= tolerance;
}

GridCell EdgeStretchPass::CellOfVertex(u32 vertex) const
{
    const btVector3& p = model.positions[vertex];
    return IsFinitePosition(p) ? cells.CellOf(p) : kNonFiniteCell;
}

bool EdgeStretchPass::Prepare()
{
    const f64 lengthSetting = model.settings.sameVertexLengthEdgeStretch;
    LogPrintfW(kLogConsole, u" [EdgeStretch] Preapre SameVertexLengthStretchEdge %f", lengthSetting);
    tolerance = NarrowSetting(lengthSetting);
    const u32 vertexCount = model.positions.Count();
    const u32 indexCount = model.indices.Count();
    openEdges.Clear();
    if (indexCount > 0 && !openEdges.Resize(indexCount))
        return false;
    accumulated.assign(vertexCount, Accumulated{});
    if (vertexCount == 0)
        return false;

    // Whole faces only; a face naming a vertex that does not exist belongs
    // to no material's edges.
    ranges.clear();
    u32 cursor = 0;
    for (u32 m = 0; m < model.materials.Count(); ++m) {
        // A missing material claims no entries but still gets a range, so that ranges can be
        // indexed by material number.
        const u64 claim = model.materials[m] ? model.materials[m]->numIndex : 0;
        MaterialRange range;
        range.first = static_cast<u32>(std::min<u64>(cursor, indexCount));
        // Claims are laid end to end and cut at the index array. With 20 entries and claims of 6,
        // 9 and 9, the ranges are [0, 6), [6, 15) and [15, 18): the last has 5 entries left and
        // keeps one whole face.
        const u64 end = std::min<u64>(static_cast<u64>(cursor) + claim, indexCount);
        range.end = range.first + static_cast<u32>((end - range.first) / 3 * 3);
        ranges.push_back(range);
        // Summed in 64 bits and held at the 32-bit maximum, so oversized claims cannot wrap round
        // and give a later material the entries of an earlier one.
        cursor = static_cast<u32>(std::min<u64>(static_cast<u64>(cursor) + claim, 0xFFFFFFFFu));
    }
    // A negative setting gives the grid a reach of 0, while Near still compares with the negative
    // tolerance and matches nothing; only equal vertex indices then join edges.
    const f64 reach = tolerance > 0 ? tolerance : 0;
    cells = GridCells(reach, 4.0 * reach, PositionExtent(model.positions));
    materialVertexCells.assign(model.materials.Count(), CellBuckets());
    materialVertexLists.assign(model.materials.Count(), {});
    materialVerticesBuilt.assign(model.materials.Count(), 0);

    for (u32 m = 0; m < model.materials.Count(); ++m)
        FindOpenEdges(m);
    return true;
}

void EdgeStretchPass::FindOpenEdges(u32 material)
{
    const MaterialRange& range = ranges[material];
    if (range.end - range.first < 3)
        return;
    const u32 vertexCount = model.positions.Count();
    // Each edge of the material's faces listed by the cell of its first
    // vertex: an equal edge starts within T of one end of the edge asked
    // about, so two blocks of cells hold every candidate.
    std::vector<GridCell> startCells(range.end - range.first);
    for (u32 k = range.first; k < range.end; ++k) {
        const u32 v = model.indices[k];
        // Entries naming a missing vertex still take a place in the list, so that bucket item i
        // stays index entry range.first + i.
        startCells[k - range.first] = v < vertexCount ? CellOfVertex(v) : kNonFiniteCell;
    }
    CellBuckets starts;
    starts.Build(startCells);
    for (u32 f = range.first; f < range.end; f += 3) {
        const u32 a = model.indices[f], b = model.indices[f + 1], c = model.indices[f + 2];
        if (a >= vertexCount || b >= vertexCount || c >= vertexCount)
            continue;
        openEdges[f] = TestOpenEdge(range, starts, a, b) ? 1 : 0;
        openEdges[f + 1] = TestOpenEdge(range, starts, b, c) ? 1 : 0;
        // The third slot closes the triangle, running from its last corner back to the first.
        openEdges[f + 2] = TestOpenEdge(range, starts, c, a) ? 1 : 0;
    }
}

// Counts the edges of the material that equal p-q in either direction, the asked edge included, so
// exactly one hit means open. For faces (0, 1, 2) and (2, 1, 3) with corners well apart, edge 1-2
// is found in slots 1 and 3 and is closed, while edge 0-1 finds only itself.
bool EdgeStretchPass::TestOpenEdge(const MaterialRange& range, const CellBuckets& starts, u32 p, u32 q) const
{
    const u32 vertexCount = model.positions.Count();
    u32 count = 0;
    auto visit = [&](u32 item) {
        const u32 k = range.first + item;
        // Faces are counted from the start of the range. With first = 6 and item 5, k is 11 and
        // face is 9, so k is the last corner and its edge ends at entry 9.
        const u32 face = k - (k - range.first) % 3;
        const u32 x = model.indices[k];
        const u32 y = model.indices[k == face + 2 ? face : k + 1];
        if (x >= vertexCount || y >= vertexCount)
            return true;
        // The index tests are needed beside Near, which fails even for the same vertex when its
        // position is non-finite or the tolerance is negative.
        const bool equal = (x == p && y == q) || (x == q && y == p) || (Near(x, p) && Near(y, q)) ||
                           (Near(x, q) && Near(y, p));
        if (equal)
            ++count;
        // Two hits already settle the answer, so returning false ends the scan early.
        return count < 2;
    };
    GridCell lowP, highP, lowQ, highQ;
    const bool finiteP = IsFinitePosition(model.positions[p]);
    const bool finiteQ = IsFinitePosition(model.positions[q]);
    if (finiteP)
        cells.Around(model.positions[p], lowP, highP);
    else
        lowP = highP = kNonFiniteCell;
    if (finiteQ)
        cells.Around(model.positions[q], lowQ, highQ);
    else
        lowQ = highQ = kNonFiniteCell;
    if (!starts.ForEachIn(lowP, highP, visit))
        return false;
    // The block around p is passed along so that entries lying in both blocks are not counted
    // twice. A short edge would otherwise meet itself in each block and seem closed.
    if (!starts.ForEachIn(lowQ, highQ, visit, &lowP, &highP))
        return false;
    return count == 1;
}

// Flags vertices by bone weights first, then takes the faces of the wanted materials that touch a
// flagged vertex, and records their edges. Reads the model only, so both areas of an entry can be
// matched before anything is stretched.
bool EdgeStretchPass::MatchEdgeStretchArea(const EdgeStretchArea& area, EdgeStretchAreaResult& result) const
{
    std::vector<u32> targets = FindBonesByPatterns(model, area.targetBoneName);
    std::vector<u32> ignored = FindBonesByPatterns(model, area.ignoreBoneName);
    std::vector<u32> materials = FindMaterialsByPatterns(model, area.materialName);
    LogPrintfW(kLogConsole, u" _MatchEdgeStretchArea");
    LogPrintfW(kLogConsole, u" targetBoneName %s targetBoneIDs: %u", area.targetBoneName.CStr(),
               static_cast<u32>(targets.size()));
    LogPrintfW(kLogConsole, u" ignoreBoneName %s ignoreBoneIDs: %u", area.ignoreBoneName.CStr(),
               static_cast<u32>(ignored.size()));
    LogPrintfW(kLogConsole, u" materialName %s materialIDs: %u", area.materialName.CStr(),
               static_cast<u32>(materials.size()));

    const u32 vertexCount = model.positions.Count();
    const u32 indexCount = model.indices.Count();
    const u32 faceCount = indexCount / 3;
    result.vertices.Clear();
    result.faces.Clear();
    result.edges.Clear();
    if ((vertexCount > 0 && !result.vertices.Resize(vertexCount)) || (faceCount > 0 && !result.faces.Resize(faceCount)) ||
        (indexCount > 0 && !result.edges.Resize(indexCount)))
        return false;

    // An empty target pattern selects every skinned vertex, whereas an empty ignore pattern
    // excludes none. The finder returns an empty list in both cases, so the pattern itself has to
    // be tested here.
    const bool anyBone = area.targetBoneName.Empty();
    for (u32 v = 0; v < vertexCount && v < model.vertexSkins.Count(); ++v) {
        const VertexSkin& skin = model.vertexSkins[v];
        bool targeted = anyBone;
        bool ignore = false;
        for (int slot = 0; slot < 4; ++slot) {
            if (skin.weightPercents[slot] == 0 || skin.boneIndices[slot] < 0)
                continue;
            targeted = targeted || Contains(targets, skin.boneIndices[slot]);
            ignore = ignore || Contains(ignored, skin.boneIndices[slot]);
        }
        // One ignored bone outweighs any number of target bones: a vertex weighted 90 to a target
        // and 10 to an ignored bone is left out.
        result.vertices[v] = targeted && !ignore ? 1 : 0;
    }

    const bool anyMaterial = area.materialName.Empty();
    for (u32 f = 0; f < faceCount; ++f) {
        const u32 k = f * 3;
        const u32 corner[3] = {model.indices[k], model.indices[k + 1], model.indices[k + 2]};
        if (corner[0] >= vertexCount || corner[1] >= vertexCount || corner[2] >= vertexCount)
            continue;
        // The first corner's entry stands for the whole face. A face without a known material gets
        // -1 and passes only when no material pattern is set.
        const i32 material = k < model.materialOfIndex.Count() ? model.materialOfIndex[k] : -1;
        if (!anyMaterial && !Contains(materials, material))
            continue;
        if (!result.vertices[corner[0]] && !result.vertices[corner[1]] && !result.vertices[corner[2]])
            continue;
        result.faces[f] = 1;
        for (int j = 0; j < 3; ++j) {
            // All corners of a taken face become flagged, including those their own bones did not
            // select, because StretchArea needs both ends of an edge flagged.
            result.vertices[corner[j]] = 1;
            EdgeStretchEdge& edge = result.edges[k + static_cast<u32>(j)];
            edge.start = model.positions[corner[j]];
            edge.end = model.positions[corner[(j + 1) % 3]];
            const F3 delta = Sub(Of(edge.end), Of(edge.start));
            const f32 length = Length(delta);
            // Shorter or non-finite edges keep length 0 and a zero direction, and the neighbour
            // filter then tests only their end points.
            if (length > kTiny && std::isfinite(length)) {
                const F3 d = Scale(delta, 1.0f / length);
                edge.direction = btVector3(d.x, d.y, d.z);
                edge.direction.setW(0);
                edge.length = length;
            }
        }
    }
    return true;
}

// Tests each flagged vertex against the edges of the other area until one is near enough. The work
// grows with vertices times edges. With a distance of 0 nothing is kept, since the comparisons are
// strict.
void EdgeStretchPass::FilterByNeighbourEdges(Array<u8>& vertices, const EdgeStretchAreaResult& other, f32 distance,
                                             u32& before, u32& after) const
{
    before = 0;
    after = 0;
    for (u32 v = 0; v < vertices.Count() && v < model.positions.Count(); ++v) {
        if (!vertices[v])
            continue;
        ++before;
        const F3 p = Of(model.positions[v]);
        bool kept = false;
        for (u32 f = 0; f < other.faces.Count() && !kept; ++f) {
            if (!other.faces[f])
                continue;
            for (u32 k = f * 3; k < f * 3 + 3 && !kept; ++k) {
                const EdgeStretchEdge& edge = other.edges[k];
                const F3 fromStart = Sub(p, Of(edge.start));
                if (Length(fromStart) < distance || Length(Sub(p, Of(edge.end))) < distance) {
                    kept = true;
                    break;
                }
                if (edge.length == 0)
                    continue;
                const F3 direction = Of(edge.direction);
                const f32 t = Dot(direction, fromStart);
                // The direction is a unit vector, so t is the distance along the edge to the foot
                // of the perpendicular. For an edge from (0,0,0) to (10,0,0), point (4,3,0) and
                // distance 5, both end tests fail, but t = 4 and the offset is 3, so the vertex
                // stays.
                if (t >= 0 && t <= edge.length && Length(Sub(fromStart, Scale(direction, t))) < distance)
                    kept = true;
            }
        }
        if (kept)
            ++after;
        else
            vertices[v] = 0;
    }
}

void EdgeStretchPass::StretchArea(const EdgeStretchArea& area, const EdgeStretchAreaResult& result)
{
    const u32 vertexCount = model.positions.Count();
    for (u32 f = 0; f < result.faces.Count(); ++f) {
        if (!result.faces[f])
            continue;
        const u32 k = f * 3;
        const u32 a = model.indices[k], b = model.indices[k + 1], c = model.indices[k + 2];
        if (a >= vertexCount || b >= vertexCount || c >= vertexCount)
            continue;
        // Read again because the neighbour filter may have cleared vertices since the face was
        // taken.
        const bool fa = Flagged(result.vertices, a), fb = Flagged(result.vertices, b), fc = Flagged(result.vertices, c);
        if (!fa && !fb && !fc)
            continue;
        const F3 p0 = Of(model.positions[a]), p1 = Of(model.positions[b]), p2 = Of(model.positions[c]);
        F3 n = Cross(Sub(p1, p0), Sub(p2, p0));
        const F3 centroid = Scale(Add(Add(p0, p1), p2), 0.33333334f);
        const f32 length = Length(n);
        // Faces of almost no area, or with non-finite corners, have no usable normal and
        // contribute nothing.
        if (!Usable(length))
            continue;
        n = Scale(n, 1.0f / length);
        const f32 normal[3] = {n.x, n.y, n.z};
        const f32 middle[3] = {centroid.x, centroid.y, centroid.z};
        const i32 material = k < model.materialOfIndex.Count() ? model.materialOfIndex[k] : -1;
        // Openness was decided against the whole material, so an edge where the selected area
        // merely stops inside a surface is not stretched.
        if (fa && fb && Flagged(openEdges, k))
            StretchEdge(area, normal, middle, material, a, b);
        if (fb && fc && Flagged(openEdges, k + 1))
            StretchEdge(area, normal, middle, material, b, c);
        if (fc && fa && Flagged(openEdges, k + 2))
            StretchEdge(area, normal, middle, material, c, a);
    }
}

void EdgeStretchPass::StretchEdge(const EdgeStretchArea& area, const f32 normal[3], const f32 centroid[3],
                                  i32 material, u32 a, u32 b)
{
    const F3 pa = Of(model.positions[a]), pb = Of(model.positions[b]);
    const F3 e = Sub(pb, pa);
    const F3 c = Sub(F3{centroid[0], centroid[1], centroid[2]}, Scale(Add(pa, pb), 0.5f));
    const f32 eLength = Length(e), cLength = Length(c);
    if (!Usable(eLength) || !Usable(cLength))
        return;
    const F3 n{normal[0], normal[1], normal[2]};
    // Normal cross edge lies in the face plane at right angles to the edge; the centroid then
    // decides its sign. For (0,0,0), (2,0,0), (0,2,0) the first edge gives +y, which points
    // towards the centroid, so it is flipped to -y.
    F3 out = Cross(n, Scale(e, 1.0f / eLength));
    const f32 outLength = Length(out);
    if (!Usable(outLength))
        return;
    out = Scale(out, 1.0f / outLength);
    // Away from the face's centroid.
    if (Dot(out, Scale(c, 1.0f / cLength)) > 0)
        out = Scale(out, -1.0f);
    const f32 outward[3] = {out.x, out.y, out.z};
    AccumulateVertex(area, material, a, outward, normal);
    AccumulateVertex(area, material, b, outward, normal);
}

void EdgeStretchPass::AccumulateVertex(const EdgeStretchArea& area, i32 material, u32 vertex, const f32 out[3],
                                       const f32 normal[3])
{
    constexpr f64 kNone = static_cast<f64>(kTiny);
    // Written as negated comparisons so that NaN settings also count as no movement.
    if (!(area.stretchLength > kNone) && !(std::fabs(area.extrudeAmount) > kNone))
        return;
    const f32 stretchLength = NarrowSetting(area.stretchLength);
    const f32 extrudeAmount = NarrowSetting(area.extrudeAmount);
    Contribute(vertex, stretchLength, extrudeAmount, out, normal);
    // Split copies of a border vertex in the same material (a UV seam) move
    // with it.
    if (material < 0 || static_cast<u32>(material) >= ranges.size() || !IsFinitePosition(model.positions[vertex]))
        return;
    // The buckets hold positions in the matching vertex list, so the two must be used together.
    const CellBuckets& buckets = MaterialVertices(static_cast<u32>(material));
    const std::vector<u32>& list = materialVertexLists[static_cast<u32>(material)];
    GridCell low, high;
    cells.Around(model.positions[vertex], low, high);
    buckets.ForEachIn(low, high, [&](u32 item) {
        const u32 w = list[item];
        // Cells are coarser than the tolerance, so each candidate is measured again. The vertex
        // itself is skipped because it has already received this push.
        if (w != vertex && Near(w, vertex))
            Contribute(w, stretchLength, extrudeAmount, out, normal);
        return true;
    });
}

// Directions add up, while the amounts do not: the largest stretch and the extrusion of greatest
// magnitude win, so overlapping edges or entries do not multiply the distance.
void EdgeStretchPass::Contribute(u32 vertex, f32 stretchLength, f32 extrudeAmount, const f32 out[3],
                                 const f32 normal[3])
{
    Accumulated& a = accumulated[vertex];
    for (int k = 0; k < 3; ++k) {
        a.dir[k] += out[k];
        a.normal[k] += normal[k];
    }
    ++a.hitCount;
    // Starting from 0, a negative stretch has no effect here even when the extrusion lets the
    // contribution through.
    a.stretch = std::max(a.stretch, stretchLength);
    // The sign is kept: 0.2 followed by -0.5 gives -0.5, and a later +0.5 changes nothing because
    // ties keep the earlier value.
    if (std::fabs(extrudeAmount) > std::fabs(a.extrude))
        a.extrude = extrudeAmount;
}

const CellBuckets& EdgeStretchPass::MaterialVertices(u32 material)
{
    // A separate flag marks the work as done, so a material whose list turns out empty is not
    // rebuilt on each call.
    if (!materialVerticesBuilt[material]) {
        materialVerticesBuilt[material] = 1;
        const MaterialRange& range = ranges[material];
        std::vector<u32>& list = materialVertexLists[material];
        for (u32 k = range.first; k < range.end; ++k)
            if (model.indices[k] < model.positions.Count())
                list.push_back(model.indices[k]);
        // Faces share vertices, so repeats have to go; a vertex listed twice would receive the
        // same push twice.
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
        std::vector<GridCell> listCells(list.size());
        for (size_t i = 0; i < list.size(); ++i)
            listCells[i] = CellOfVertex(list[i]);
        materialVertexCells[material].Build(listCells);
    }
    return materialVertexCells[material];
}

bool EdgeStretchPass::ProcessEdgeStretch(const EdgeStretchEntry& entry)
{
    LogPrintf(kLogConsole, "[ProcessEdgeStretch]");
    EdgeStretchAreaResult target;
    if (!MatchEdgeStretchArea(entry.targetArea, target))
        return false;
    if (entry.neighborEnabled == 0) {
        LogPrintf(kLogConsole, " [ProcessEdgeStretch] Normally.");
        StretchArea(entry.targetArea, target);
        return true;
    }
    LogPrintf(kLogConsole, " [ProcessEdgeStretch] Neighbor.");
    EdgeStretchAreaResult neighbour;
    // Both areas are matched before anything is accumulated, so a failure here leaves no
    // half-applied entry.
    if (!MatchEdgeStretchArea(entry.neighborArea, neighbour))
        return false;
    const f32 distance = NarrowSetting(entry.neighborLength);
    u32 targetBefore = 0, targetAfter = 0, neighbourBefore = 0, neighbourAfter = 0;
    FilterByNeighbourEdges(target.vertices, neighbour, distance, targetBefore, targetAfter);
    // The filter reads the other area's faces and edges, not its vertex flags, so the clearing
    // just done on the target does not affect this second pass.
    FilterByNeighbourEdges(neighbour.vertices, target, distance, neighbourBefore, neighbourAfter);
    LogPrintf(kLogConsole, "  targetArea vertexCount %u to %u", targetBefore, targetAfter);
    LogPrintf(kLogConsole, "  neighborArea vertexCount %u to %u", neighbourBefore, neighbourAfter);
    StretchArea(entry.targetArea, target);
    StretchArea(entry.neighborArea, neighbour);
    return true;
}

void EdgeStretchPass::PostProcess()
{
    LogPrintf(kLogConsole, "[EdgeStretch:PostProcess]");
    if (model.positions.Count() == 0)
        return;
    u32 processed = 0;
    for (u32 v = 0; v < accumulated.size() && v < model.positions.Count(); ++v) {
        Accumulated& a = accumulated[v];
        if (a.hitCount == 0)
            continue;
        F3 dir{a.dir[0], a.dir[1], a.dir[2]};
        F3 normal{a.normal[0], a.normal[1], a.normal[2]};
        const bool stretch = a.stretch > kTiny;
        const bool extrude = std::fabs(a.extrude) > kTiny;
        if (a.hitCount > 1) {
            // The mean direction; contributions that cancel out leave +z.
            auto average = [&](F3 sum) {
                // Only the direction is averaged. Pushes along +x and +y average to (0.5, 0.5, 0),
                // which is scaled back to unit length, so a stretch of 2 still moves the vertex by
                // 2. A single push is already of unit length and skips this.
                const F3 mean = Scale(sum, 1.0f / static_cast<f32>(a.hitCount));
                const f32 length = Length(mean);
                return Usable(length) ? Scale(mean, 1.0f / length) : F3{0, 0, 1};
            };
            if (stretch)
                dir = average(dir);
            if (extrude)
                normal = average(normal);
        }
        btVector3& position = model.positions[v];
        // Building a btVector3 from three values resets w, so the old one is saved and put back.
        const f32 w = position.w();
        F3 moved = Of(position);
        if (stretch)
            moved = Add(moved, Scale(dir, a.stretch));
        if (extrude)
            moved = Add(moved, Scale(normal, a.extrude));
        position = btVector3(moved.x, moved.y, moved.z);
        position.setW(w);
        // Cleared after use, so that another call cannot apply the same move again.
        a = Accumulated{};
        ++processed;
    }
    if (processed > 0)
        LogPrintf(kLogConsole, "  EdgeStretch: Processed. %u", processed);
    else
        LogPrintf(kLogConsole, "  EdgeStretch: No process.");
}

void RunEdgeStretch(MMDModel& model, const Array<EdgeStretchEntry>& entries)
{
    EdgeStretchPass pass(model);
    // An entry that fails does not stop the ones after it, since its result is not looked at.
    if (pass.Prepare())
        for (const EdgeStretchEntry& entry : entries)
            pass.ProcessEdgeStretch(entry);
    // Runs even when Prepare failed; no vertex has a hit then, so it moves nothing.
    pass.PostProcess();
}

} // namespace VELMORA
