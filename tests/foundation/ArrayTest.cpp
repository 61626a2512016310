/*
 * Pins down how Array grows, resizes, zeroes and owns its elements, and how ByteStream reads,
 * fails and loads a file. The tests build their own containers and share no state, so they can run
 * in any order. Several expectations concern capacity or the block's address, not just contents,
 * so a new growth policy would fail here even if the elements stayed right.
 */
#include <gtest/gtest.h>

#include <LinearMath/btQuaternion.h>
#include <LinearMath/btVector3.h>

#include "foundation/Array.h"
#include "foundation/ByteStream.h"
#include "foundation/String.h"

namespace VELMORA {
namespace {

TEST(Array, PushBackGrowsByPowersOfTwo)
{
    Array<u32> a;
    EXPECT_EQ(a.Data(), nullptr);
    // Capacity doubles only when a push finds the block full: the third push goes from 2 to 4, the
    // fifth to 8 and the ninth to 16.
    const u32 expected[] = {1, 2, 4, 4, 8, 8, 8, 8, 16};
    for (u32 i = 0; i < 9; ++i) {
        ASSERT_NE(a.PushBack(i * 10), nullptr);
        EXPECT_EQ(a.Capacity(), expected[i]) << "after element " << i + 1;
    }
    for (u32 i = 0; i < 9; ++i)
        EXPECT_EQ(a[i], i * 10);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a.Data()) % 16, 0u);
}

TEST(Array, ReserveAndResizeAreExact)
{
    Array<u8> a;
    a.Resize(3);
    a[0] = 1; a[1] = 2; a[2] = 3;
    EXPECT_EQ(a.Capacity(), 3u);
    a.Resize(6);
    EXPECT_EQ(a.Capacity(), 6u);
    for (u32 i = 3; i < 6; ++i)
        EXPECT_EQ(a[i], 0);
    const u8* block = a.Data();
    a.Resize(2);
    EXPECT_EQ(a.Count(), 2u);
    EXPECT_EQ(a.Capacity(), 6u);
    EXPECT_EQ(a.Data(), block);
    // Null here does not mean the block was freed: capacity is still 6 afterwards, and the smaller
    // Reserve does not shrink it.
    EXPECT_EQ(a.Resize(0), nullptr);
    a.Reserve(4);
    EXPECT_EQ(a.Capacity(), 6u);
}

TEST(Array, ResizeZeroesNewMathsElements)
{
    // Bullet's vector and quaternion have empty constructors: the new
    // elements reuse the old values' storage unless zeroed.
    Array<btVector3> vectors;
    Array<btQuaternion> rotations;
    ASSERT_NE(vectors.Resize(8), nullptr);
    ASSERT_NE(rotations.Resize(8), nullptr);
    for (u32 i = 0; i < 8; ++i) {
        vectors[i] = btVector3(7, 7, 7);
        rotations[i] = btQuaternion(7, 7, 7, 7);
    }
    vectors.Resize(0);
    rotations.Resize(0);
    vectors.Resize(8);
    rotations.Resize(8);
    for (u32 i = 0; i < 8; ++i) {
        EXPECT_EQ(vectors[i].x(), 0.0f);
        EXPECT_EQ(vectors[i].y(), 0.0f);
        EXPECT_EQ(vectors[i].z(), 0.0f);
        EXPECT_EQ(vectors[i].w(), 0.0f);
        EXPECT_EQ(rotations[i].x(), 0.0f);
        EXPECT_EQ(rotations[i].w(), 0.0f);
    }
}

TEST(Array, OwnsItsElements)
{
    Array<StringA> names;
    names.PushBack(StringA("one"));
    names.PushBack(StringA("two"));
    names.PushBack(names[0]); // an element of its own, across growth
    Array<StringA> copy(names);
    // Changing the original after the copy shows that the two arrays share no string storage.
    names[0].Append("!");
    EXPECT_STREQ(copy[0].CStr(), "one");
    EXPECT_STREQ(copy[2].CStr(), "one");
    names.EraseAt(0);
    EXPECT_EQ(names.Count(), 2u);
    EXPECT_STREQ(names[0].CStr(), "two");
    names.Release();
    EXPECT_EQ(names.Data(), nullptr);
    EXPECT_EQ(names.Capacity(), 0u);
}

TEST(ByteStream, FailedFlagSticks)
{
    ByteStream s;
    const u8 bytes[] = {1, 2, 3};
    s.WriteBytes(bytes, 3);
    // Asking for 4 of 3 bytes consumes nothing, which is why position is still 0 at the end.
    EXPECT_EQ(s.ReadBytes(4), nullptr);
    EXPECT_EQ(s.failed, 1);
    EXPECT_EQ(s.ReadBytes(1), nullptr); // a byte remains but the stream failed
    EXPECT_EQ(s.position, 0u);
}

TEST(ByteStream, ReadsAdvanceAndZeroBytesFail)
{
    ByteStream s;
    const u8 bytes[] = {1, 2, 3};
    s.WriteBytes(bytes, 3);
    const u8* p = s.ReadBytes(2);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[1], 2);
    EXPECT_EQ(s.Remaining(), 1u);
    ASSERT_NE(s.ReadBytes(1), nullptr);
    EXPECT_EQ(s.failed, 0);
    // A zero-length read returns null and sets the failed flag, even though the reads before it
    // used up the stream without error.
    EXPECT_EQ(s.ReadBytes(0), nullptr);
    EXPECT_EQ(s.failed, 1);
}

TEST(ByteStream, ReadWholeFile)
{
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    ByteStream s;
    EXPECT_FALSE(ReadWholeFile(f, s)); // empty file
    std::fputs("hello", f);
    // C requires a repositioning call between writing and reading the same stream; this one also
    // returns to the start.
    std::rewind(f);
    EXPECT_EQ(GetFileSize(f), 5u);
    ASSERT_TRUE(ReadWholeFile(f, s));
    EXPECT_EQ(s.Size(), 5u);
    EXPECT_EQ(s.bytes[4], 'o');
    std::fclose(f);
    EXPECT_EQ(GetFileSize(nullptr), 0u);
}

} // namespace
} // namespace VELMORA
