#pragma once

#include <vector>

#include <LinearMath/btVector3.h>

#include "foundation/Array.h"
#include "foundation/Types.h"

namespace VELMORA {

// Uniform grids over vertex positions, so that the passes that look for
// positions within a per-axis reach of each other visit a few cells instead
// of every pair.

struct GridCell {
    i64 x = 0;
    i64 y = 0;
    i64 z = 0;
    bool operator==(const GridCell&) const = default;
};

bool IsFinitePosition(const btVector3& p);
// The largest magnitude of x, y and z over the finite positions (0 for none).
f64 PositionExtent(const Array<btVector3>& positions);

// Cell numbering of one grid. A position Q passes the reach test against P
// (|Q.x - P.x| <= reach in float arithmetic, likewise y and z) only when
// Q's cell lies in the block Around(P); the block is found in double
// precision with a margin for the float rounding of the test. Cells are at
// least `minimumSize` wide, and wide enough that cell numbers of positions
// up to `extent` stay far inside 64 bits. Only finite positions have a cell.
class GridCells {
public:
    GridCells(f64 reach, f64 minimumSize, f64 extent);

    GridCell CellOf(const btVector3& p) const;
    // Inclusive corners of the block of cells that can hold a position
    // within reach of p.
    void Around(const btVector3& p, GridCell& low, GridCell& high) const;

private:
    i64 Number(f64 coordinate) const;

    f64 reach_;
    f64 size_;
};

// Numbers the distinct cells of a set (open addressing over a power-of-two
// table). Ids count from 0 in the order cells were first added.
class CellTable {
public:
    void Reserve(u32 cells);
    // The id of `cell`, adding it when new.
    u32 Add(const GridCell& cell);
    // The id of `cell`, or kNone.
    u32 Find(const GridCell& cell) const;
    u32 Count() const { return count_; }

    static constexpr u32 kNone = 0xFFFFFFFFu;

private:
    void Grow();
    u64 Slot(const GridCell& cell) const;

    std::vector<GridCell> keys_;
    std::vector<u32> ids_;
    u64 mask_ = 0;
    u32 count_ = 0;
};

// A fixed set of items, each in one cell, listed cell by cell so that the
// items of a block of cells can be visited without a scan of all of them.
// Within a cell, items keep their numbering order.
class CellBuckets {
public:
    // One cell per item, items numbered from 0.
    void Build(const std::vector<GridCell>& itemCells);

    // Calls visit(item) for every item in the cells from `low` to `high`
    // (inclusive on each axis), leaving out the cells of the block from
    // `*skipLow` to `*skipHigh` when given, until it returns false; false
    // when it was stopped.
    template <typename Visit>
    bool ForEachIn(const GridCell& low, const GridCell& high, Visit&& visit, const GridCell* skipLow = nullptr,
                   const GridCell* skipHigh = nullptr) const
    {
        for (i64 x = low.x; x <= high.x; ++x)
            for (i64 y = low.y; y <= high.y; ++y)
                for (i64 z = low.z; z <= high.z; ++z) {
                    if (skipLow && InBlock(GridCell{x, y, z}, *skipLow, *skipHigh))
                        continue;
                    const u32 cell = table_.Find(GridCell{x, y, z});
                    if (cell == CellTable::kNone)
                        continue;
                    for (u32 k = starts_[cell]; k < starts_[cell + 1]; ++k)
                        if (!visit(items_[k]))
                            return false;
                }
        return true;
    }

    // Whether `cell` lies in the block from `low` to `high`.
    static bool InBlock(const GridCell& cell, const GridCell& low, const GridCell& high);

private:
    CellTable table_;
    std::vector<u32> starts_; // per cell id, into items_; one extra at the end
    std::vector<u32> items_;
};

} // namespace VELMORA
