#pragma once

#include <utility>
#include <vector>

#include "foundation/Array.h"
#include "foundation/Types.h"
#include "motion/VMDKeyFrames.h"

namespace VELMORA {

// Key arrays are ordered as a plain exchange sort orders them (for each
// position, exchange it with every later one of a smaller frame). Keys on the
// same frame can change places under that sort, and evaluation takes the last
// key of a frame, so the exchange sort's order is the rule; but its cost is
// quadratic. ExchangeSortOrder gives the identical order in O(n log n).

// order[p] = the index in `frames` of the element that the exchange sort
// leaves at position p.
std::vector<u32> ExchangeSortOrder(const std::vector<u32>& frames);

// Puts `items` in the order above by the frame each one reports.
template <typename T, typename FrameOf>
void SortByFrameOrder(Array<T>& items, FrameOf frameOf)
{
    const u32 n = items.Count();
    if (n < 2)
        return;
    std::vector<u32> frames(n);
    for (u32 i = 0; i < n; ++i)
        frames[i] = frameOf(items[i]);
    const std::vector<u32> order = ExchangeSortOrder(frames);
    // Follow each cycle of the permutation: position p takes order[p].
    std::vector<u8> done(n, 0);
    for (u32 start = 0; start < n; ++start) {
        if (done[start])
            continue;
        T held = std::move(items[start]);
        u32 p = start;
        while (true) {
            done[p] = 1;
            const u32 from = order[p];
            if (from == start) {
                items[p] = std::move(held);
                break;
            }
            items[p] = std::move(items[from]);
            p = from;
        }
    }
}

void SortBoneKeyFrames(Array<VMDBoneKeyFrame>& keys);
void SortMorphKeyFrames(Array<VMDMorphKeyFrame>& keys);
void SortCameraKeyFrames(Array<VMDCameraKeyFrame>& keys);
void SortLightKeyFrames(Array<VMDLightKeyFrame>& keys);
void SortSelfShadowKeyFrames(Array<VMDSelfShadowKeyFrame>& keys);
void SortShowIKFrames(Array<VMDShowIKFrame>& frames);

} // namespace VELMORA
