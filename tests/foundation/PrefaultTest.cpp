/*
 * Checks that PrefaultWritable leaves memory contents as they were, both in a quiet block and
 * while another thread writes to the same block.
 */
#include "foundation/Prefault.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

#include "foundation/Types.h"

using namespace VELMORA;

namespace {

// Since 7 is odd, 256 consecutive bytes all differ, so a byte that is cleared or shifted shows up.
std::vector<u8> Pattern(std::size_t bytes)
{
    std::vector<u8> block(bytes);
    for (std::size_t i = 0; i < bytes; ++i)
        block[i] = static_cast<u8>(i * 7 + 3);
    return block;
}

} // namespace

TEST(PrefaultWritable, KeepsEveryByteOfAnyRange)
{
    const std::vector<u8> expected = Pattern(5 * 4096 + 123);
    struct Case {
        std::size_t offset;
        std::size_t bytes;
    } const cases[] = {{0, 0}, {1, 10}, {17, 4096}, {100, 3 * 4096 + 5}, {0, 5 * 4096 + 123}};
    // Each case starts from a new copy, and the whole block is compared, so a change outside the
    // requested range is found too.
    for (const Case& c : cases) {
        std::vector<u8> block = expected;
        PrefaultWritable(block.data() + c.offset, c.bytes);
        EXPECT_EQ(block, expected) << "offset " << c.offset << ", " << c.bytes << " bytes";
    }
    // A null pointer with a size that is not zero must simply return; the check is that the test
    // goes on.
    PrefaultWritable(nullptr, 4096);
}

TEST(PrefaultWritable, LeavesWhatAnotherThreadWritesMeanwhile)
{
    constexpr std::size_t kBytes = 1u << 22;
    std::vector<u8> block(kBytes, 0);
    std::atomic<bool> go{false};
    std::thread writer([&] {
        // The writer waits for the flag so that its writes are likely to overlap the call.
        while (!go.load())
            std::this_thread::yield();
        for (std::size_t i = 0; i < kBytes; i += 64)
            block[i] = 1;
    });
    go.store(true);
    PrefaultWritable(block.data(), kBytes);
    writer.join();
    // If the call read a byte and stored it back in two separate steps, it could put an old 0 over
    // a 1 written in between. Each of the 65536 marked bytes must still be 1.
    for (std::size_t i = 0; i < kBytes; i += 64)
        ASSERT_EQ(block[i], 1) << i;
}
