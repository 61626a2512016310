#pragma once

#include <vector>

#include <LinearMath/btVector3.h>

#include "foundation/Array.h"
#include "foundation/String.h"
#include "foundation/Types.h"
#include "prepare/PositionGrid.h"

namespace VELMORA {

class MMDModel;
struct EdgeStretchArea;
struct EdgeStretchEntry;

// The edge stretch moves the vertices on the open borders of selected
// surfaces outward in the surface's plane (stretch) and along its normal
// (extrude), so that gaps between parts of a model close up. Each entry of
// edgeStretchList picks a target area by bone and material name patterns
// and, in neighbour mode, keeps only the target vertices near a second area
// (and that area's vertices near the target). Contributions of all entries
// are summed per vertex and applied once at the end, so entries do not see
// each other's moves.
//
// Faces are the index triples 3f, 3f + 1, 3f + 2; the edge starting at
// index entry k is known as slot k. Two positions are within the tolerance
// T (the model's sameVertexLengthEdgeStretch) when they differ by at most T
// on each axis.

// One edge of a face of a matched area.
struct EdgeStretchEdge {
    btVector3 start{0, 0, 0};
    btVector3 end{0, 0, 0};
    btVector3 direction{0, 0, 0}; // unit, or zero for an edge of no length
    f32 length = 0;               // 0 at or below 1e-7
};

// One matched area: flags per vertex and per face, and the edges of its
// faces by slot (the slots of other faces stay empty).
struct EdgeStretchAreaResult {
    Array<u8> vertices;
    Array<u8> faces;
    Array<EdgeStretchEdge> edges;
};

// Indices in the model's bones / materials of the records whose Japanese
// name matches the ';'-separated wildcard list. An empty list matches
// nothing.
std::vector<u32> FindBonesByPatterns(const MMDModel& model, const StringW& patterns);
std::vector<u32> FindMaterialsByPatterns(const MMDModel& model, const StringW& patterns);

class EdgeStretchPass {
public:
    explicit EdgeStretchPass(MMDModel& model);

    // Sizes the accumulators and finds the open edges. False for a model
    // without vertices (or when memory runs out).
    bool Prepare();
    // Matches the entry's areas and adds their open edges to the
    // accumulation. False when an area cannot be built.
    bool ProcessEdgeStretch(const EdgeStretchEntry& entry);
    // Moves every vertex that received a contribution, clears the
    // accumulation and logs the outcome.
    void PostProcess();

    // The area the patterns of `area` select.
    bool MatchEdgeStretchArea(const EdgeStretchArea& area, EdgeStretchAreaResult& result) const;
    // Clears the flagged vertices that lie `distance` or more from every
    // edge of the faces of `other` (strict). `before` and `after` receive
    // the flagged counts.
    void FilterByNeighbourEdges(Array<u8>& vertices, const EdgeStretchAreaResult& other, f32 distance, u32& before,
                                u32& after) const;
    // Adds the open edges of the area's faces whose ends are both flagged.
    void StretchArea(const EdgeStretchArea& area, const EdgeStretchAreaResult& result);

    // 1 per index entry whose edge is open: no other edge of a face of the
    // same material joins the same two vertices, or two positions within T
    // of them.
    const Array<u8>& OpenEdges() const { return openEdges; }

private:
    struct Accumulated {
        f32 dir[3] = {0, 0, 0};
        f32 normal[3] = {0, 0, 0};
        u32 hitCount = 0;
        f32 stretch = 0;
        f32 extrude = 0;
    };

    // Index entries [first, end) of a material, cut to whole faces inside
    // the index array.
    struct MaterialRange {
        u32 first = 0;
        u32 end = 0;
    };

    void FindOpenEdges(u32 material);
    bool TestOpenEdge(const MaterialRange& range, const CellBuckets& starts, u32 p, u32 q) const;
    void StretchEdge(const EdgeStretchArea& area, const f32 normal[3], const f32 centroid[3], i32 material, u32 a,
                     u32 b);
    void AccumulateVertex(const EdgeStretchArea& area, i32 material, u32 vertex, const f32 out[3],
                          const f32 normal[3]);
    void Contribute(u32 vertex, f32 stretchLength, f32 extrudeAmount, const f32 out[3], const f32 normal[3]);
    // The distinct vertices of a material's index entries by cell, built
    // when first asked for.
    const CellBuckets& MaterialVertices(u32 material);

    // Whether two positions are within T of each other.
    bool Near(u32 a, u32 b) const;
    GridCell CellOfVertex(u32 vertex) const;

    MMDModel& model;
    f32 tolerance = 0;
    GridCells cells{0, 0, 0};
    std::vector<MaterialRange> ranges;
    Array<u8> openEdges;
    std::vector<Accumulated> accumulated;
    std::vector<CellBuckets> materialVertexCells;
    std::vector<std::vector<u32>> materialVertexLists;
    std::vector<u8> materialVerticesBuilt;
};

// The post-load step: Prepare, ProcessEdgeStretch per entry in order when
// Prepare succeeded, then PostProcess.
void RunEdgeStretch(MMDModel& model, const Array<EdgeStretchEntry>& entries);

} // namespace VELMORA
