/*
 * Sorts 3D positions into cubic cells so that neighbours within a reach can be sought in a small
 * block of cells instead of among all points. GridCells turns coordinates into cell numbers and
 * search blocks, CellTable hashes cells to consecutive ids, and CellBuckets groups item numbers by
 * cell, with a cell's id serving as its index into starts_.
 */
#include "prepare/PositionGrid.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace VELMORA {
namespace {

// Cell numbers stay below 2^40 in magnitude, far from overflow when blocks
// add or subtract a few cells.
constexpr f64 kCellsPerExtent = 1099511627776.0; // 2^40
// The float reach test rounds its difference by at most 2^-24 relative.
constexpr f64 kReachMargin = 1.0 + 1e-5;

// Every step is reversible, so different inputs never collide before the mask is applied.
u64 Mix(u64 h)
{
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

bool Less(const GridCell& a, const GridCell& b)
{
    if (a.x != b.x)
        return a.x < b.x;
    if (a.y != b.y)
        return a.y < b.y;
    return a.z < b.z;
}

} // namespace

bool IsFinitePosition(const btVector3& p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y()) && std::isfinite(p.z());
}

f64 PositionExtent(const Array<btVector3>& positions)
{
    f64 extent = 0;
    for (const btVector3& p : positions) {
        // One infinite coordinate would otherwise make the extent, and with it the cell size,
        // infinite.
        if (!IsFinitePosition(p))
            continue;
        extent = std::max({extent, std::fabs(static_cast<f64>(p.x())), std::fabs(static_cast<f64>(p.y())),
                           std::fabs(static_cast<f64>(p.z()))});
    }
    return extent;
}

GridCells::GridCells(f64 reach, f64 minimumSize, f64 extent)
    : reach_(reach > 0 ? reach : 0)
{
    // A cell is at least as wide as the reach, so a search block spans only a few cells per axis.
    // The last term keeps the divisor above zero when all else is 0.
    size_ = std::max({minimumSize, reach_, extent / kCellsPerExtent, 1e-30});
}

i64 GridCells::Number(f64 coordinate) const
{
    // Everything shares one cell; dividing infinity by infinity would give NaN.
    if (std::isinf(size_))
        return 0;
    // Rounds down, not toward zero, so -0.2 and 0.2 fall in different cells. NaN fails the next
    // test and gets the lower limit; both limits fit i64, which keeps the casts defined.
    const f64 q = std::floor(coordinate / size_);
    if (!(q > -4.0e18))
        return static_cast<i64>(-4.0e18);
    if (q > 4.0e18)
        return static_cast<i64>(4.0e18);
    return static_cast<i64>(q);
}

GridCell GridCells::CellOf(const btVector3& p) const
{
    return GridCell{Number(p.x()), Number(p.y()), Number(p.z())};
}

void GridCells::Around(const btVector3& p, GridCell& low, GridCell& high) const
{
    // Both corners are inclusive. With size 1 and reach 1, x = 2.5 covers cells 1 to 3.
    const f64 r = reach_ * kReachMargin;
    low = GridCell{Number(p.x() - r), Number(p.y() - r), Number(p.z() - r)};
    high = GridCell{Number(p.x() + r), Number(p.y() + r), Number(p.z() + r)};
}

void CellTable::Reserve(u32 cells)
{
    // A power of two, so that mask_ can replace a division: 10 cells get 32 slots.
    u64 capacity = 16;
    while (capacity < static_cast<u64>(cells) * 2)
        capacity *= 2;
    if (capacity <= keys_.size())
        return;
    std::vector<GridCell> keys = std::move(keys_);
    std::vector<u32> ids = std::move(ids_);
    keys_.assign(capacity, GridCell{});
    ids_.assign(capacity, kNone);
    mask_ = capacity - 1;
    // Slots depend on the mask, so each cell is placed anew, but it keeps its id. The keys are
    // distinct, so finding a free slot is enough.
    for (size_t i = 0; i < ids.size(); ++i) {
        if (ids[i] == kNone)
            continue;
        u64 slot = Slot(keys[i]);
        while (ids_[slot] != kNone)
            slot = (slot + 1) & mask_;
        keys_[slot] = keys[i];
        ids_[slot] = ids[i];
    }
}

void CellTable::Grow()
{
    // Reserve keeps the table at least twice the cell count: this doubles it.
    Reserve(static_cast<u32>(std::max<size_t>(8, keys_.size())));
}

u64 CellTable::Slot(const GridCell& cell) const
{
    const u64 h = Mix(static_cast<u64>(cell.x) * 0x9E3779B97F4A7C15ULL ^ Mix(static_cast<u64>(cell.y)) ^
                      (Mix(static_cast<u64>(cell.z)) << 1));
    return h & mask_;
}

u32 CellTable::Add(const GridCell& cell)
{
    // At most half the slots are filled, so every probe reaches an empty one and ends. With 16
    // slots the ninth cell causes growth.
    if (keys_.empty() || static_cast<u64>(count_ + 1) * 2 > keys_.size())
        Grow();
    u64 slot = Slot(cell);
    while (ids_[slot] != kNone) {
        if (keys_[slot] == cell)
            return ids_[slot];
        slot = (slot + 1) & mask_;
    }
    keys_[slot] = cell;
    ids_[slot] = count_;
    return count_++;
}

u32 CellTable::Find(const GridCell& cell) const
{
    if (keys_.empty())
        return kNone;
    // Cells are never removed singly, so the first empty slot proves the cell absent.
    u64 slot = Slot(cell);
    while (ids_[slot] != kNone) {
        if (keys_[slot] == cell)
            return ids_[slot];
        slot = (slot + 1) & mask_;
    }
    return kNone;
}

void CellBuckets::Build(const std::vector<GridCell>& itemCells)
{
    const u32 count = static_cast<u32>(itemCells.size());
    std::vector<u32> order(count);
    std::iota(order.begin(), order.end(), 0u);
    // Stability keeps item numbers increasing within a cell.
    std::stable_sort(order.begin(), order.end(),
                     [&](u32 a, u32 b) { return Less(itemCells[a], itemCells[b]); });
    table_ = CellTable();
    table_.Reserve(count);
    starts_.clear();
    items_ = std::move(order);
    for (u32 k = 0; k < count; ++k) {
        const GridCell& cell = itemCells[items_[k]];
        // Each new run adds one cell and one start, so ids and starts_ stay in step. Cells B, A, B
        // with A before B give items_ 1, 0, 2 and starts_ 0, 1, 3.
        if (k == 0 || !(cell == itemCells[items_[k - 1]])) {
            table_.Add(cell);
            starts_.push_back(k);
        }
    }
    // Closes the last run; without items starts_ is just 0.
    starts_.push_back(count);
}

bool CellBuckets::InBlock(const GridCell& cell, const GridCell& low, const GridCell& high)
{
    return cell.x >= low.x && cell.x <= high.x && cell.y >= low.y && cell.y <= high.y && cell.z >= low.z &&
           cell.z <= high.z;
}

} // namespace VELMORA
