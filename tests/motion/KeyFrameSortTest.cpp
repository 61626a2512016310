/*
 * Checks that the fast key sort gives exactly the order of a plain exchange sort, including where
 * keys on the same frame end up. That order is not stable, so a stable library sort would not
 * pass. The order is a list of original indices, tested first on bare frame numbers and then
 * through the sorts that move whole keys.
 */
#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

#include "motion/KeyFrameSort.h"

namespace VELMORA {
namespace {

// The exchange sort written out as the rule states it.
std::vector<u32> ReferenceOrder(const std::vector<u32>& frames)
{
    std::vector<std::pair<u32, u32>> items; // frame, original index
    for (u32 i = 0; i < frames.size(); ++i)
        items.emplace_back(frames[i], i);
    // Writing i + 1 < size instead of i < size - 1 keeps an empty list from wrapping around to a
    // huge bound.
    for (size_t i = 0; i + 1 < items.size(); ++i)
        for (size_t j = i + 1; j < items.size(); ++j)
            if (items[i].first > items[j].first)
                std::swap(items[i], items[j]);
    std::vector<u32> order;
    for (const auto& item : items)
        order.push_back(item.second);
    return order;
}

TEST(ExchangeSortOrder, MatchesTheExchangeSortOnSmallCases)
{
    const std::vector<std::vector<u32>> cases = {
        {},
        {5},
        {2, 1},
        {3, 3, 1},          // the first 3 ends up last among the 3s
        {2, 3, 3, 1},
        {1, 1, 1, 1},
        {5, 4, 3, 2, 1},
        {30, 10, 20},
        {0, 60, 5, 40, 45, 30, 20, 70, 80},
        {7, 7, 0, 7, 0, 7},
    };
    for (const auto& frames : cases)
        EXPECT_EQ(ExchangeSortOrder(frames), ReferenceOrder(frames));
}

TEST(ExchangeSortOrder, MatchesTheExchangeSortOnRandomFramesWithManyRepeats)
{
    std::mt19937 random(20261217);
    for (int round = 0; round < 3000; ++round) {
        const u32 n = 1 + random() % 60;
        const u32 distinct = 1 + random() % (round % 3 == 0 ? 3 : 12);
        std::vector<u32> frames(n);
        // In even rounds the factor lifts frames past the signed range: 2 * 0x7FFFFFFF is
        // 0xFFFFFFFE, which would sort first if read as signed.
        for (u32& f : frames)
            f = random() % distinct * (round % 2 ? 1u : 0x7FFFFFFFu);
        ASSERT_EQ(ExchangeSortOrder(frames), ReferenceOrder(frames)) << "round " << round;
    }
}

TEST(ExchangeSortOrder, KeysMoveWithTheirFrames)
{
    Array<VMDMorphKeyFrame> keys;
    for (const auto& [frame, weight] : std::vector<std::pair<u32, f32>>{{3, 0.1f}, {3, 0.2f}, {1, 0.3f}, {2, 0.4f}})
        keys.PushBack(VMDMorphKeyFrame{weight, frame});
    SortMorphKeyFrames(keys);
    std::vector<std::pair<u32, f32>> sorted;
    for (const VMDMorphKeyFrame& k : keys)
        sorted.emplace_back(k.frame, k.weight);
    // The 3s swap places twice: moving 1 to the front puts 0.2 before 0.1, and moving 2 forward
    // turns them back.
    EXPECT_EQ(sorted, (std::vector<std::pair<u32, f32>>{{1, 0.3f}, {2, 0.4f}, {3, 0.1f}, {3, 0.2f}}));

    Array<VMDShowIKFrame> frames;
    for (u32 f : {9u, 4u, 9u}) {
        VMDShowIKFrame frame;
        frame.frame = f;
        // The state count equals the frame number, so it shows whether the contents moved along
        // with their frame.
        frame.states.Resize(f);
        frames.PushBack(std::move(frame));
    }
    SortShowIKFrames(frames);
    EXPECT_EQ(frames[0].frame, 4u);
    EXPECT_EQ(frames[0].states.Count(), 4u);
    EXPECT_EQ(frames[2].states.Count(), 9u);
}

} // namespace
} // namespace VELMORA
