/*
 * Snaps vertices onto earlier ones within a per-axis reach, with the result of a pairwise walk but
 * without visiting every pair. SnapGrid sorts vertices into groups of identical positions, lists
 * each group under its grid cell, and then visits the vertices in number order. Each visit merges
 * the groups near the current vertex into its own group, and a later vertex finds its final
 * position through the root of its group. Until its own visit, a moved vertex still has its old
 * value in the position array; only the groups are up to date.
 */
#include "prepare/SameVertex.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/Log.h"
#include "model/records/MMDModel.h"
#include "prepare/PositionGrid.h"

namespace VELMORA {
namespace {

// Stands for no group, no cell or the end of a list, depending on the field.
constexpr u32 kNone = 0xFFFFFFFFu;

// Stricter than float equality: 0.0 and -0.0 differ here, so writing a group's position back to an
// unmoved member leaves its bits unchanged.
bool SameBits(const btVector3& a, const btVector3& b)
{
    return std::memcmp(a.m_floats, b.m_floats, sizeof a.m_floats) == 0;
}

// Float equality, so positions differing only in the sign of a zero count as equal and are not
// moved. A difference in w alone makes them unequal, and such a vertex is moved and counted.
bool EqualAllFour(const btVector3& a, const btVector3& b)
{
    return a.x() == b.x() && a.y() == b.y() && a.z() == b.z() && a.w() == b.w();
}

// The reach is a box, not a sphere: with length 0.5, (0.5, 0.5, 0.5) is in reach of the origin
// although it is about 0.87 away. A NaN difference fails the test.
bool InReach(const btVector3& q, const btVector3& p, f32 length)
{
    return std::fabs(q.x() - p.x()) <= length && std::fabs(q.y() - p.y()) <= length &&
           std::fabs(q.z() - p.z()) <= length;
}

// Vertices that share one position (bit for bit) move together, so they
// are kept as one group: a group is tested once where the pairwise walk
// would test each member. Merged groups form a union-find forest; only
// roots are live, each linked into the cell of its position.
struct Group {
    btVector3 position;
    u32 cell = kNone;
    u32 pending = 0; // members not yet visited as the earlier vertex
    // Its own index while the group is a root, otherwise a group it was merged into.
    u32 parent = kNone;
    u32 prevInCell = kNone;
    u32 nextInCell = kNone;
};

// One object serves one Run, which uses up the pending counts that the constructor sets.
class SnapGrid {
public:
    SnapGrid(Array<btVector3>& positions, f32 length)
        : positions_(positions), length_(length),
          grid_(length, 4.0 * static_cast<f64>(length), PositionExtent(positions))
    {
        BuildGroups();
    }

    // With length 1, x values 0, 1, 2 end as 0, 0, 2: vertex 1 has already moved to 0 when its
    // turn comes, so it no longer reaches vertex 2.
    u32 Run()
    {
        u32 snapped = 0;
        const u32 count = positions_.Count();
        for (u32 i = 0; i < count; ++i) {
            if (groupOf_[i] == kNone)
                continue;
            const u32 g = Root(groupOf_[i]);
            const btVector3 p = groups_[g].position;
            positions_[i] = p;
            // The current vertex leaves the count before any later merge, so Gather counts only
            // vertices still ahead as moved.
            --groups_[g].pending;
            if (i + 1 < count)
                snapped += Gather(g, p);
            // Tested after Gather, which may have added members. A group with none pending can
            // move nothing more, and unlinking it shortens later walks of its cell.
            if (groups_[g].pending == 0)
                Unlink(g);
        }
        return snapped;
    }

private:
    void BuildGroups()
    {
        const u32 count = positions_.Count();
        groupOf_.assign(count, kNone);
        std::vector<u32> order;
        std::vector<GridCell> cells(count);
        order.reserve(count);
        // Only an infinite reach lets an infinite coordinate pass the test
        // (the grid is then one cell); a NaN never passes it.
        const bool unbounded = std::isinf(length_);
        for (u32 v = 0; v < count; ++v) {
            const btVector3& p = positions_[v];
            if (unbounded ? std::isnan(p.x()) || std::isnan(p.y()) || std::isnan(p.z()) : !IsFinitePosition(p))
                continue;
            cells[v] = grid_.CellOf(positions_[v]);
            order.push_back(v);
        }
        // Sorting by cell and then raw bits makes identical positions adjacent, so comparing with
        // the previous vertex is enough to find groups. The vertex number makes every key
        // distinct, which fixes the order.
        auto key = [&](u32 v) {
            const GridCell& c = cells[v];
            u32 bits[4];
            std::memcpy(bits, positions_[v].m_floats, sizeof bits);
            return std::make_tuple(c.x, c.y, c.z, bits[0], bits[1], bits[2], bits[3], v);
        };
        std::sort(order.begin(), order.end(), [&](u32 a, u32 b) { return key(a) < key(b); });

        table_.Reserve(static_cast<u32>(order.size()));
        for (size_t k = 0; k < order.size(); ++k) {
            const u32 v = order[k];
            const bool sameAsPrevious = k > 0 && cells[order[k - 1]] == cells[v] &&
                                        SameBits(positions_[order[k - 1]], positions_[v]);
            if (!sameAsPrevious) {
                Group group;
                group.position = positions_[v];
                group.parent = static_cast<u32>(groups_.size());
                group.cell = table_.Add(cells[v]);
                // Cell ids count up from 0 in order of first addition, so a new id is exactly the
                // current size of heads_ and one push is enough.
                if (group.cell >= heads_.size())
                    heads_.push_back(kNone);
                groups_.push_back(group);
                Link(group.parent);
            }
            const u32 g = static_cast<u32>(groups_.size()) - 1;
            groupOf_[v] = g;
            ++groups_[g].pending;
        }
    }

    // The second loop points every group on the path straight at the root, so a chain 3 -> 2 -> 1
    // becomes 3 -> 1 and 2 -> 1, and later lookups are short.
    u32 Root(u32 g)
    {
        u32 root = g;
        while (groups_[root].parent != root)
            root = groups_[root].parent;
        while (groups_[g].parent != root) {
            const u32 next = groups_[g].parent;
            groups_[g].parent = root;
            g = next;
        }
        return root;
    }

    void Link(u32 g)
    {
        Group& group = groups_[g];
        group.prevInCell = kNone;
        group.nextInCell = heads_[group.cell];
        if (group.nextInCell != kNone)
            groups_[group.nextInCell].prevInCell = g;
        heads_[group.cell] = g;
    }

    // A group without a predecessor is either the head of its cell's list or not linked at all;
    // heads_ tells the two apart, so unlinking twice does nothing.
    void Unlink(u32 g)
    {
        Group& group = groups_[g];
        if (group.prevInCell != kNone)
            groups_[group.prevInCell].nextInCell = group.nextInCell;
        else if (heads_[group.cell] == g)
            heads_[group.cell] = group.nextInCell;
        else
            return; // not linked
        if (group.nextInCell != kNone)
            groups_[group.nextInCell].prevInCell = group.prevInCell;
        group.prevInCell = kNone;
        group.nextInCell = kNone;
    }

    // Moves every live group within reach of p (and not equal to it) into
    // group g, which sits at p. Returns the number of vertices moved.
    u32 Gather(u32 g, const btVector3& p)
    {
        GridCell low, high;
        grid_.Around(p, low, high);
        u32 moved = 0;
        for (i64 x = low.x; x <= high.x; ++x)
            for (i64 y = low.y; y <= high.y; ++y)
                for (i64 z = low.z; z <= high.z; ++z) {
                    const u32 cell = table_.Find(GridCell{x, y, z});
                    if (cell == CellTable::kNone)
                        continue;
                    u32 next = kNone;
                    for (u32 h = heads_[cell]; h != kNone; h = next) {
                        // Read before the merge, because Unlink clears the links of h.
                        next = groups_[h].nextInCell;
                        if (h == g)
                            continue;
                        const btVector3& q = groups_[h].position;
                        if (EqualAllFour(q, p) || !InReach(q, p, length_))
                            continue;
                        moved += groups_[h].pending;
                        groups_[g].pending += groups_[h].pending;
                        groups_[h].pending = 0;
                        // Only roots are linked, so h is a root here and takes all its earlier
                        // merges along. The direction is fixed: g must survive because it holds
                        // the position p.
                        groups_[h].parent = g;
                        Unlink(h);
                    }
                }
        return moved;
    }

    Array<btVector3>& positions_;
    f32 length_;
    GridCells grid_;
    CellTable table_;
    std::vector<Group> groups_;
    // The group each vertex was built into, or kNone if it takes no part; after merges, Root gives
    // the current one.
    std::vector<u32> groupOf_;
    std::vector<u32> heads_; // per cell id: first live group
};

} // namespace

u32 SnapSameVertices(Array<btVector3>& positions, f32 length)
{
    // Written as a negation so that a NaN length is rejected as well.
    if (positions.Count() < 2 || !(length >= 0))
        return 0;
    SnapGrid grid(positions, length);
    return grid.Run();
}

void ProcessSameVertex(MMDModel& model, f32 length)
{
    const u32 count = model.positions.Count();
    LogPrintf(kLogConsole, "Process SameVertex VertexCount %u Length %f", count, static_cast<f64>(length));
    if (count == 0)
        return;
    const u32 snapped = SnapSameVertices(model.positions, length);
    if (snapped > 0)
        LogPrintf(kLogConsole, "  SameVertex Processed %u (VertexCount %u)", snapped, count);
    else
        LogPrintf(kLogConsole, "  SameVertex No processed (VertexCount %u)", count);
}

} // namespace VELMORA
