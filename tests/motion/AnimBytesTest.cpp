/*
 * Checks the export of morph keys from a motion into a chunk table, and the path of the file it is
 * written to. FillAnimBytes turns a motion and a configuration into a header and, if there are
 * morph motions, an "MRPH" chunk with one record for each. The tests read the writer's contents
 * back in memory through a chunk view, so no file is written.
 */
#include <gtest/gtest.h>

#include <string>

#include "config/XMLConfig.h"
#include "export/ChunkTableWriter.h"
#include "foundation/TextConvert.h"
#include "motion/VMDMotion.h"
#include "motion/WriteAnimBytes.h"
#include "support/ChunkView.h"

namespace VELMORA {
namespace {

void AddKey(VMDMorphMotion* morph, u32 frame, f32 weight)
{
    VMDMorphKeyFrame key;
    key.frame = frame;
    key.weight = weight;
    morph->keys.PushBack(key);
}

XMLConfig Config(i32 blendShapes, i32 animBlendShapes)
{
    XMLConfig config;
    config.globalSettings.Validate();
    config.bulletPhysics.Validate();
    // Set after Validate, so that FillAnimBytes sees exactly the values the test asked for.
    config.globalSettings.blendShapesFlag = blendShapes;
    config.globalSettings.animBlendShapesFlag = animBlendShapes;
    return config;
}

TEST(AnimBytes, MorphKeysAsRecordsWithSharedNames)
{
    VMDMotion motion;
    // The last morph key is at frame 100, so the 200 expected in the header can only come from the
    // motion itself.
    motion.maxFrame = 200; // a bone key, later than every morph key
    VMDMorphMotion* smile = motion.AddMorphMotion(StringW(u"笑い"), 0);
    AddKey(smile, 0, 0.0f);
    AddKey(smile, 30, 1.0f);
    // The same name again, told apart by the cut-name flag.
    VMDMorphMotion* cut = motion.AddMorphMotion(StringW(u"笑い"), 1);
    AddKey(cut, 100, 0.5f);
    motion.AddMorphMotion(StringW(u"empty"), 0);

    ChunkTableWriter writer;
    FillAnimBytes(writer, motion, Config(1, 1));
    EXPECT_EQ(writer.magic, ChunkTableWriter::Tag("ANM1"));
    ASSERT_EQ(writer.headerInts.Count(), 3u);
    EXPECT_EQ(writer.headerInts[0], 0u);
    EXPECT_EQ(writer.headerInts[1], 2u);
    EXPECT_EQ(writer.headerInts[2], 200u);
    EXPECT_EQ(writer.headerFloats.Count(), 0u);

    const ChunkView view(writer, "MRPH");
    ASSERT_TRUE(view.Found());
    // A morph motion without keys still gets its record, here the third, with a key count of 0.
    ASSERT_EQ(view.Records(), 3u);
    EXPECT_EQ(view.IntsPerRecord(), 6u);
    EXPECT_EQ(view.FloatsPerRecord(), 0u);
    // Frames and weights are parallel lists with one entry per key. Entry 1 of both belongs to the
    // second key, frame 30 at weight 1.
    EXPECT_EQ(view.ListCount(0, 0), 2u);
    EXPECT_EQ(view.ListCount(0, 1), 2u);
    EXPECT_EQ(view.ListCount(0, 2), 0u);
    EXPECT_EQ(view.Int(0, 0), 0);
    EXPECT_EQ(view.String(0, 1), "笑い");
    EXPECT_EQ(view.Int(0, 2), 2);
    EXPECT_EQ(view.ListInt(0, 1), 30);
    EXPECT_EQ(view.ListFloat(0, 1), 1.0f);
    // Both records hold the same string index, so three motions need only two strings.
    EXPECT_EQ(view.Int(1, 1), view.Int(0, 1));
    EXPECT_EQ(writer.strings.Count(), 2u);
    EXPECT_EQ(view.Int(2, 2), 0);
}

TEST(AnimBytes, VersionRuleAndMotionsWithoutMorphKeys)
{
    struct Case {
        i32 blendShapes;
        i32 animBlendShapes;
        u32 version;
    };
    // Version 2 needs both flags; either one alone gives version 1.
    const Case cases[] = {{1, 1, 2}, {1, 0, 1}, {0, 1, 1}, {0, 0, 1}};
    for (const Case& c : cases) {
        VMDMotion motion;
        ChunkTableWriter writer;
        FillAnimBytes(writer, motion, Config(c.blendShapes, c.animBlendShapes));
        EXPECT_EQ(writer.headerInts[1], c.version);
        // No morph motion: the header and no chunk.
        EXPECT_EQ(writer.chunkTags.Count(), 0u);
    }
}

TEST(AnimBytes, TheFileLiesBesideTheMotion)
{
    struct Case {
        const char16_t* motion;
        const char16_t* file;
    };
    // Only an extension in the last path part is replaced, and only the last one: the dot in
    // "/m.v" belongs to a folder, and "a.b.vmd" keeps its "a.b".
    const Case cases[] = {
        {u"/m/dance.vmd", u"/m/dance.anim.bytes"},
        {u"/m/dance", u"/m/dance.anim.bytes"},
        {u"/m.v/dance", u"/m.v/dance.anim.bytes"},
        {u"a.b.vmd", u"a.b.anim.bytes"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::string(ToUtf8(AnimBytesPath(StringW(c.motion))).CStr()), std::string(ToUtf8(StringW(c.file)).CStr()));
}

} // namespace
} // namespace VELMORA
