/*
 * Checks three small parts of a bake that need no model or scene: the name given to a motion's
 * stack, the range of frames to bake, and the progress lines logged on the way. The name and range
 * tests start from validated default settings and change only the fields under test. The progress
 * tests send a range's frames in order through a BakeProgress, finish it and compare the captured
 * log. The start, end and frame count it takes have the same form as a computed range: 10, 15 and
 * 5 appear in both tests.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/GlobalSettings.h"
#include "foundation/TextConvert.h"
#include "motion/BakeProgress.h"
#include "motion/BakeRange.h"
#include "motion/MotionStackName.h"
#include "support/LogCapture.h"

namespace VELMORA {
namespace {

GlobalSettings Defaults()
{
    GlobalSettings settings;
    // Runs before a test changes its fields, so values such as a begin of -5 reach the tested
    // function as set.
    settings.Validate();
    return settings;
}

TEST(MotionStackName, FollowsTheTwoNameFlags)
{
    struct Case {
        i32 ext;
        i32 legacy;
        const char* expected;
    };
    const Case cases[] = {{1, 0, "dance_vmd"}, {1, 1, "dance.vmd"}, {0, 0, "dance"}, {0, 1, "dance"}};
    for (const Case& c : cases) {
        GlobalSettings settings = Defaults();
        settings.addMotionNameExtFlag = c.ext;
        settings.addMotionNameExtAsLegacyFlag = c.legacy;
        // The dot in the folder name must not be taken for the start of the extension.
        EXPECT_EQ(std::string(ToUtf8(MotionStackName(StringW(u"motions.old/dance.vmd"), settings)).CStr()),
                  c.expected);
    }
    EXPECT_EQ(std::string(ToUtf8(MotionStackName(StringW(u"C:\\m\\02_laugh.vmd"), Defaults())).CStr()), "02_laugh_vmd");
}

TEST(BakeRange, WholeMotionOrTheDebugWindow)
{
    struct Case {
        const char* name;
        i32 begin;
        i32 end;
        u32 maxFrame;
        u32 start;
        u32 last;
        // End minus start, so 10 to 15 gives 5 although both ends are baked; a start after the end
        // gives 0 instead of wrapping.
        u32 frames;
        // True only when start lies after end: 15 to 15 has 0 frames but still holds frame 15.
        bool empty;
    };
    const Case cases[] = {
        {"whole motion", 0, 0, 300, 0, 300, 300, false},
        {"begin without end", 10, 0, 300, 0, 300, 300, false},
        {"window cut to the motion", 10, 20, 15, 10, 15, 5, false},
        {"window inside", 10, 20, 300, 10, 20, 10, false},
        {"begin after end", 30, 20, 300, 0, 300, 300, false},
        {"begin past the motion", 40, 50, 15, 15, 15, 0, false},
        // A negative begin is the last frame as an unsigned minimum.
        {"negative begin", -5, 10, 300, 300, 10, 0, true},
        {"negative begin and end", -5, -1, 300, 300, 300, 0, false},
        {"one-frame motion", 0, 0, 0, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GlobalSettings settings = Defaults();
        settings.debugAnimBeginFrame = c.begin;
        settings.debugAnimEndFrame = c.end;
        const BakeRange range = ComputeBakeRange(settings, c.maxFrame);
        EXPECT_EQ(range.start, c.start);
        EXPECT_EQ(range.end, c.last);
        EXPECT_EQ(range.frames, c.frames);
        EXPECT_EQ(range.Empty(), c.empty);
    }
}

std::vector<std::string> ProgressLines(u32 start, u32 end, u32 frames, bool run)
{
    LogCapture log;
    BakeProgress progress(start, end, frames);
    // The counter is 64-bit so that an end at the largest u32 could not wrap and loop forever.
    for (u64 f = start; run && f <= end; ++f)
        progress.Frame(static_cast<u32>(f));
    progress.Finish();
    return log.lines;
}

TEST(BakeProgress, LogsEveryTwentiethAndTheEnd)
{
    std::vector<std::string> hundred;
    for (int i = 0; i <= 100; i += 5)
        hundred.push_back(std::to_string(i) + "/100");
    // Comparing the whole list also proves that 100/100 is logged once, though Finish follows the
    // last frame.
    EXPECT_EQ(ProgressLines(0, 100, 100, true), hundred);

    // Ten frames are fewer than twenty steps, so each frame gets its line.
    std::vector<std::string> ten;
    for (int i = 0; i <= 10; ++i)
        ten.push_back(std::to_string(i) + "/10");
    EXPECT_EQ(ProgressLines(0, 10, 10, true), ten);

    // A window from 10 to 15 counts from its own start.
    EXPECT_EQ(ProgressLines(10, 15, 5, true),
              (std::vector<std::string>{"10/15", "11/15", "12/15", "13/15", "14/15", "15/15"}));
    // 45 frames: thresholds 2, 4, 6, ... and the end logged after the loop.
    const std::vector<std::string> odd = ProgressLines(0, 45, 45, true);
    EXPECT_EQ(odd.front(), "0/45");
    EXPECT_EQ(odd[1], "2/45");
    EXPECT_EQ(odd.back(), "45/45");
    // Nothing baked: only the end line.
    EXPECT_EQ(ProgressLines(300, 10, 0, false), (std::vector<std::string>{"10/10"}));
}

} // namespace
} // namespace VELMORA
