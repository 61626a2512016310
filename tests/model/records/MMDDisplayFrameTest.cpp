/*
 * Checks how display frame records are read from PMX bytes and how items that point at no bone or
 * morph are removed. The PMX tests give a model its index sizes and bone and morph counts, write a
 * record, parse it into a frame tied to that model, and compare the fields and often the captured
 * log. The model must be set up first, because it decides how wide each index is and which items
 * stay. The last test skips the parser and runs the reference pass over frames filled by hand.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ByteStream.h"
#include "model/records/MMDDisplayFrame.h"
#include "model/records/MMDModel.h"
#include "support/ByteWriter.h"
#include "support/LogCapture.h"

namespace VELMORA {
namespace {

std::u16string Units(const StringW& s) { return std::u16string(s.CStr(), s.Length()); }

void SetIndexSizes(MMDModel& model, u32 encoding, u32 boneSize, u32 morphSize)
{
    model.pmxGlobals[0] = static_cast<u8>(encoding);
    model.pmxGlobals[5] = static_cast<u8>(boneSize);
    model.pmxGlobals[6] = static_cast<u8>(morphSize);
}

struct Format {
    u32 encoding;
    u32 indexSize;
};

class PmxDisplayFrame : public ::testing::TestWithParam<Format> {
protected:
    void SetUp() override
    {
        const Format f = GetParam();
        // All ones means no item, so the highest usable index is 254 in one byte and 65534 in two;
        // 70000 needs more than 16 bits.
        high = f.indexSize == 1 ? 254 : f.indexSize == 2 ? 65534 : 70000;
        // Bones and morphs of different index sizes show which size each
        // item type reads with.
        boneSize = f.indexSize;
        morphSize = f.indexSize == 4 ? 1 : 4;
        SetIndexSizes(model, f.encoding, boneSize, morphSize);
        // This makes high the last valid bone. With fewer bones its item would be dropped and the
        // expected count of 4 would fail.
        model.bones.Resize(static_cast<u32>(high) + 1);
        model.morphs.Resize(300);
    }

    MMDModel model;
    u32 boneSize = 0;
    u32 morphSize = 0;
    i32 high = 0;
};

TEST_P(PmxDisplayFrame, ReadsNamesFlagAndItems)
{
    const u32 encoding = GetParam().encoding;
    ByteWriter w;
    // The flag byte 2 must be stored as 1, not copied.
    w.Text(u"表情", encoding).Text(u"Exp", encoding).U8(2).U32(4);
    w.U8(0).Index(high, boneSize);
    w.U8(1).Index(200, morphSize);
    w.U8(0).Index(-1, boneSize);
    w.U8(1).Index(0, morphSize);
    ByteStream s = w.Stream();
    auto frame = MakeSharedDisplayFrame(&model);
    LogCapture log;
    ASSERT_TRUE(frame->ParsePMX(6, s));
    EXPECT_EQ(s.Remaining(), 0u);
    EXPECT_EQ(frame->owner, &model);
    EXPECT_EQ(frame->index, 6);
    EXPECT_EQ(Units(frame->nameJp), u"表情");
    EXPECT_EQ(Units(frame->nameEn), u"Exp");
    EXPECT_EQ(frame->isSpecial, 1);
    ASSERT_EQ(frame->itemList.Count(), 4u);
    // The -1 item stays in the list, unlike an index past the end of the model's bones or morphs.
    const DisplayFrameItem expected[] = {{0, high}, {1, 200}, {0, -1}, {1, 0}};
    for (u32 j = 0; j < 4; ++j) {
        SCOPED_TRACE(j);
        EXPECT_EQ(frame->itemList[j].type, expected[j].type);
        EXPECT_EQ(frame->itemList[j].index, expected[j].index);
    }
    EXPECT_EQ(log.lines, std::vector<std::string>{"   6:表情"});
}

// GoogleTest needs unique names without spaces or punctuation: Format{0, 2} becomes Utf16Index2.
std::string FormatName(const ::testing::TestParamInfo<Format>& info)
{
    return std::string(info.param.encoding == 0 ? "Utf16" : "Utf8") + "Index" +
           std::to_string(info.param.indexSize);
}

INSTANTIATE_TEST_SUITE_P(Formats, PmxDisplayFrame,
                         ::testing::Values(Format{0, 1}, Format{0, 2}, Format{0, 4}, Format{1, 1}, Format{1, 2},
                                           Format{1, 4}),
                         FormatName);

class DisplayFrameHostile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Two-byte indices for both types let the tests write them with U16. Valid indices are 0
        // to 4 for bones and 0 to 2 for morphs.
        SetIndexSizes(model, 0, 2, 2);
        model.bones.Resize(5);
        model.morphs.Resize(3);
    }

    // Writes a record up to its items. The count is only a claim, so callers can append fewer
    // items than it says.
    static ByteWriter Head(u32 count)
    {
        ByteWriter w;
        w.Text(u"f", 0).Text(u"", 0).U8(0).U32(count);
        return w;
    }

    MMDModel model;
};

TEST_F(DisplayFrameHostile, BadRecordsFail)
{
    // Each case lists its whole expected log. In 32 bits, 0x80000000 times an even item size gives
    // 0, so a wrapped product would hide the huge count. The item cut short leaves 5 bytes for two
    // 3-byte items; it passes the count check and still logs the name line, while an unknown type
    // logs nothing.
    const struct {
        const char* what;
        ByteWriter bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"item type 2", Head(2).U8(0).U16(1).U8(2).U16(1), {}},
        {"item type 255", Head(1).U8(255).U16(0), {}},
        {"all-ones item count", Head(0xFFFFFFFFu).U8(0).U16(1),
         {"Error: DisplayFrame [0:f] has 4294967295 items, more than the file holds."}},
        {"count whose size wraps 32 bits", Head(0x80000000u).U8(0).U16(1),
         {"Error: DisplayFrame [0:f] has 2147483648 items, more than the file holds."}},
        {"stream ends in an item", Head(2).U8(0).U16(1).U8(1).U8(0), {"   0:f"}},
        {"stream ends in the count", ByteWriter().Text(u"f", 0).Text(u"", 0).U8(0).U16(1), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ByteStream s = c.bytes.Stream();
        auto frame = MakeSharedDisplayFrame(&model);
        LogCapture log;
        EXPECT_FALSE(frame->ParsePMX(0, s));
        // No case holds bytes for more than two items, so a larger capacity would mean memory was
        // reserved from the claimed count.
        EXPECT_LE(frame->itemList.Capacity(), 2u);
        EXPECT_EQ(log.lines, c.lines);
    }
}

TEST_F(DisplayFrameHostile, InvalidIndexSizeIsRefused)
{
    SetIndexSizes(model, 0, 2, 3);
    // The second item carries a full three-byte index, so the failure comes from the width 3
    // itself and not from a short stream.
    ByteStream s = Head(2).U8(0).U16(1).U8(1).U16(1).U8(0).Stream();
    auto frame = MakeSharedDisplayFrame(&model);
    LogCapture log;
    EXPECT_FALSE(frame->ParsePMX(0, s));
    EXPECT_EQ(log.lines, std::vector<std::string>{"Error: DisplayFrame [0:f] has invalid index size 3."});
}

TEST_F(DisplayFrameHostile, ItemsNamingNothingAreDroppedWithOneLine)
{
    ByteWriter w = Head(6);
    w.U8(0).U16(4);      // last bone
    w.U8(0).U16(5);      // past the bones
    w.U8(1).U16(3);      // past the morphs
    w.U8(1).U16(0xFFFF); // none
    w.U8(1).U16(2);      // last morph
    // 65534 is an ordinary index past the last bone; only 0xFFFF reads as -1 and is kept.
    w.U8(0).U16(0xFFFE);
    ByteStream s = w.Stream();
    auto frame = MakeSharedDisplayFrame(&model);
    LogCapture log;
    ASSERT_TRUE(frame->ParsePMX(0, s));
    ASSERT_EQ(frame->itemList.Count(), 3u);
    EXPECT_EQ(frame->itemList[0].index, 4);
    EXPECT_EQ(frame->itemList[1].type, 1u);
    EXPECT_EQ(frame->itemList[1].index, -1);
    EXPECT_EQ(frame->itemList[2].index, 2);
    EXPECT_EQ(log.lines, (std::vector<std::string>{
                             "   0:f", "Warning: DisplayFrame [0:f] has 3 items naming no bone or morph; they are "
                                       "dropped."}));
}

TEST_F(DisplayFrameHostile, ReadingAgainStartsFromAnEmptyFrame)
{
    ByteWriter w = Head(1).U8(0).U16(1);
    ByteWriter second;
    second.Text(u"g", 0).Text(u"G", 0).U8(0).U32(0);
    w.Raw(second.bytes.data(), second.bytes.size());
    ByteStream s = w.Stream();
    auto frame = MakeSharedDisplayFrame(&model);
    // Set beforehand to show that a flag byte of 0 clears the field.
    frame->isSpecial = 1;
    ASSERT_TRUE(frame->ParsePMX(0, s));
    ASSERT_TRUE(frame->ParsePMX(1, s));
    EXPECT_EQ(Units(frame->nameJp), u"g");
    EXPECT_EQ(frame->isSpecial, 0);
    EXPECT_TRUE(frame->itemList.Empty());
}

TEST(DisplayFrame, NewFrameIsEmpty)
{
    MMDModel model;
    auto frame = MakeSharedDisplayFrame(&model);
    EXPECT_EQ(frame->owner, &model);
    EXPECT_EQ(frame->index, -1);
    EXPECT_TRUE(frame->nameJp.Empty());
    EXPECT_TRUE(frame->nameEn.Empty());
    EXPECT_EQ(frame->isSpecial, 0);
    EXPECT_TRUE(frame->itemList.Empty());
}

TEST(DisplayFrame, ResolvePassChecksFramesBuiltByHand)
{
    // PMD frames are built item by item from u16 indices as read.
    MMDModel model;
    model.bones.Resize(2);
    model.morphs.Resize(1);
    auto expressions = MakeSharedDisplayFrame(&model);
    expressions->nameJp = StringW(u"表情");
    expressions->isSpecial = 1;
    // With one morph, only 0 is valid. 0xFFFF is stored here as 65535, not as the -1 a PMX read
    // gives, so it is dropped together with 1.
    for (i32 m : {0, 1, 0xFFFF})
        expressions->itemList.PushBack(DisplayFrameItem{MMDDisplayFrame::kMorphItem, m});
    auto bones = MakeSharedDisplayFrame(&model);
    bones->nameJp = StringW(u"体");
    for (i32 b : {1, 0})
        bones->itemList.PushBack(DisplayFrameItem{MMDDisplayFrame::kBoneItem, b});
    model.displayFrames.PushBack(expressions);
    model.displayFrames.PushBack(bones);

    LogCapture log;
    // The pass edits the same frames these local pointers hold. Only the frame that loses items is
    // logged, with index -1 because it was never parsed.
    ValidateDisplayFrameReferences(model);
    ASSERT_EQ(expressions->itemList.Count(), 1u);
    EXPECT_EQ(expressions->itemList[0].index, 0);
    EXPECT_EQ(bones->itemList.Count(), 2u);
    EXPECT_EQ(log.lines, std::vector<std::string>{"Warning: DisplayFrame [-1:表情] has 2 items naming no bone or "
                                                  "morph; they are dropped."});
}

} // namespace
} // namespace VELMORA
