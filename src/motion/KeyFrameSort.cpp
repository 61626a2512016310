#include "motion/KeyFrameSort.h"

#include <algorithm>

namespace VELMORA {

namespace {

// Fenwick tree of counts over 0..n-1.
class CountTree {
public:
    explicit CountTree(u32 n) : tree_(n + 1, 0) {}

    void Add(u32 i, i32 delta)
    {
        for (u32 k = i + 1; k < tree_.size(); k += k & (~k + 1))
            tree_[k] += delta;
    }

    // Sum over 0..i-1.
    u32 Prefix(u32 i) const
    {
        i32 sum = 0;
        for (u32 k = i; k > 0; k -= k & (~k + 1))
            sum += tree_[k];
        return static_cast<u32>(sum);
    }

    // The position of the (rank + 1)-th counted element.
    u32 FindNth(u32 rank) const
    {
        u32 pos = 0;
        u32 step = 1;
        while (step * 2 < tree_.size())
            step *= 2;
        for (; step > 0; step /= 2) {
            const u32 next = pos + step;
            if (next < tree_.size() && static_cast<u32>(tree_[next]) <= rank) {
                pos = next;
                rank -= static_cast<u32>(tree_[next]);
            }
        }
        return pos; // 0-based: tree index pos + 1
    }

private:
    std::vector<i32> tree_;
};

// The exchange sort, pass by pass, amounts to this: the elements arrive in
// file order at a sorted list; an arriving element goes after the elements
// of its own frame, and every run of equal frames greater than its frame
// moves its first element to its end. So each run of equal frames is a
// cyclic list that is rotated by one for every smaller frame arriving after
// its first member, new members going in just before the current first.
void OrderRun(const std::vector<u32>& members, const std::vector<u32>& smallerBefore, u32 smallerTotal,
              std::vector<u32>& out)
{
    const u32 k = static_cast<u32>(members.size());
    if (k == 1) {
        out.push_back(members[0]);
        return;
    }
    // Cyclic insertion positions, then the start after the last rotation.
    std::vector<u32> insertAt(k);
    u32 size = 0;
    u32 start = 0;
    for (u32 j = 0; j < k; ++j) {
        if (j > 0) {
            const u32 rotations = smallerBefore[members[j]] - smallerBefore[members[j - 1]];
            start = static_cast<u32>((static_cast<u64>(start) + rotations) % size);
        }
        insertAt[j] = start;
        start = size == 0 ? 0 : start + 1;
        ++size;
    }
    start = static_cast<u32>((static_cast<u64>(start) + (smallerTotal - smallerBefore[members[k - 1]])) % size);
    // Final cyclic slots: the last insertion keeps its index; earlier ones
    // take the free slot of their index among those left.
    CountTree freeSlots(k);
    for (u32 i = 0; i < k; ++i)
        freeSlots.Add(i, 1);
    std::vector<u32> atSlot(k);
    for (u32 j = k; j-- > 0;) {
        const u32 slot = freeSlots.FindNth(insertAt[j]);
        freeSlots.Add(slot, -1);
        atSlot[slot] = members[j];
    }
    for (u32 i = 0; i < k; ++i)
        out.push_back(atSlot[(start + i) % k]);
}

} // namespace

std::vector<u32> ExchangeSortOrder(const std::vector<u32>& frames)
{
    const u32 n = static_cast<u32>(frames.size());
    std::vector<u32> order(n);
    for (u32 i = 0; i < n; ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](u32 a, u32 b) { return frames[a] < frames[b]; });
    bool repeated = false;
    for (u32 i = 1; i < n && !repeated; ++i)
        repeated = frames[order[i]] == frames[order[i - 1]];
    if (!repeated)
        return order;

    // Dense ranks of the frames and the runs of equal frames, members in
    // file order.
    std::vector<u32> rank(n);
    std::vector<std::vector<u32>> runs;
    for (u32 i = 0; i < n; ++i) {
        if (i == 0 || frames[order[i]] != frames[order[i - 1]])
            runs.emplace_back();
        rank[order[i]] = static_cast<u32>(runs.size() - 1);
        runs.back().push_back(order[i]);
    }
    for (auto& run : runs)
        std::sort(run.begin(), run.end());

    // For each element: how many smaller frames arrived before it.
    CountTree arrived(static_cast<u32>(runs.size()));
    std::vector<u32> smallerBefore(n);
    for (u32 i = 0; i < n; ++i) {
        smallerBefore[i] = arrived.Prefix(rank[i]);
        arrived.Add(rank[i], 1);
    }

    std::vector<u32> result;
    result.reserve(n);
    u32 smallerTotal = 0;
    for (const auto& run : runs) {
        OrderRun(run, smallerBefore, smallerTotal, result);
        smallerTotal += static_cast<u32>(run.size());
    }
    return result;
}

void SortBoneKeyFrames(Array<VMDBoneKeyFrame>& keys)
{
    SortByFrameOrder(keys, [](const VMDBoneKeyFrame& k) { return k.frame; });
}

void SortMorphKeyFrames(Array<VMDMorphKeyFrame>& keys)
{
    SortByFrameOrder(keys, [](const VMDMorphKeyFrame& k) { return k.frame; });
}

void SortCameraKeyFrames(Array<VMDCameraKeyFrame>& keys)
{
    SortByFrameOrder(keys, [](const VMDCameraKeyFrame& k) { return k.frame; });
}

void SortLightKeyFrames(Array<VMDLightKeyFrame>& keys)
{
    SortByFrameOrder(keys, [](const VMDLightKeyFrame& k) { return k.frame; });
}

void SortSelfShadowKeyFrames(Array<VMDSelfShadowKeyFrame>& keys)
{
    SortByFrameOrder(keys, [](const VMDSelfShadowKeyFrame& k) { return k.frame; });
}

void SortShowIKFrames(Array<VMDShowIKFrame>& frames)
{
    SortByFrameOrder(frames, [](const VMDShowIKFrame& f) { return f.frame; });
}

} // namespace VELMORA
