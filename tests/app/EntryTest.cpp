/*
 * Runs the whole converter in-process with made-up command lines and judges each run from outside,
 * by its exit code, the log lines it leaves and, in many tests, the files on disk. A typical test
 * has the builders write a small model and motions into a scratch folder, turns the words of a
 * command line into the program's string array, starts a log capture and then calls the entry
 * point. The capture has to exist before the call, since the assertions read the lines it
 * gathered. The failure cases expect 1, the complete runs 0, and several also check that the
 * export step was not reached.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/Entry.h"
#include "app/Mecab.h"
#include "support/ScratchFolder.h"
#include "support/LogCapture.h"
#include "support/PmxBuilder.h"
#include "support/VmdBuilder.h"
#include "config/ConfigTestSupport.h"

namespace VELMORA {
namespace {

// Callers pass pointers into temporaries, as in Wide(model).CStr(). These live until the end of
// the full expression, so they stay valid for the whole run as long as Args(...) is written inside
// the call to Run. Storing such a pointer in a variable first would leave it dangling.
Array<StringW> Args(std::initializer_list<const char16_t*> words)
{
    Array<StringW> args;
    for (const char16_t* w : words)
        args.PushBack(StringW(w));
    return args;
}

TEST(Entry, WithoutArgumentsPrintsBuildAndUsageLines)
{
    LogCapture log;
    EXPECT_EQ(VELMORA::Run(Args({u"velmora"})), 1);
    ASSERT_EQ(log.lines.size(), 2u);
    // rfind with start position 0 can match only at the beginning, so this is a prefix test. What
    // follows the prefix is left unchecked.
    EXPECT_EQ(log.lines[0].rfind("velmora build: ", 0), 0u);
    EXPECT_EQ(log.lines[1], "velmora <input.pmx> <input.vmd> <input.vmd> ...");
}

TEST(Entry, UnreadableModelEndsWithOne)
{
    LogCapture log;
    EXPECT_EQ(VELMORA::Run(Args({u"velmora", u"/nonexistent/モデル.pmx"})), 1);
    EXPECT_TRUE(log.Contains("MecabInitialize"));
    EXPECT_TRUE(log.Contains("Can't open pmd/pmx file. /nonexistent/モデル.pmx"));
    // Without -wait the run must not ask for a key; WaitReadsOneKeyAfterAnEarlyEnd covers the
    // opposite case.
    EXPECT_FALSE(log.Contains("Press any key."));
    MecabRelease();
}

// A FIFO named as the model or a motion ends the run at once instead of
// waiting for a writer. Should the run block, a writer is let in so that the
// test fails instead of hanging.
TEST(Entry, AModelOrMotionThatIsNoRegularFileEndsWithOne)
{
    ScratchFolder dir;
    ASSERT_TRUE(dir.Ok());
    const std::string model = dir.Write("m.pmx", "");
    ASSERT_TRUE(PmxBuilder::Small().WriteFile(model));
    const std::string pipeModel = dir.Path("pipe.pmx");
    const std::string pipeMotion = dir.Path("pipe.vmd");
    ASSERT_EQ(mkfifo(pipeModel.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(pipeMotion.c_str(), 0600), 0);
    const std::string output = dir.Path("out");

    // An empty motionArg means that no motion is passed, and an empty pipe means that there is no
    // FIFO to release if the run hangs. The folder case only needs its path here; the folder
    // itself is made after the table and before the loop.
    const struct {
        std::string modelArg, motionArg, pipe, message;
    } cases[] = {
        {pipeModel, "", pipeModel, "MMDImporter: Not a regular file. " + pipeModel},
        {model, pipeMotion, pipeMotion, "VMDMotion::Load(): Not a regular file. " + pipeMotion},
        {dir.Path("folder.pmx"), "", "", "MMDImporter: Not a regular file. " + dir.Path("folder.pmx")},
    };
    ASSERT_EQ(mkdir(dir.Path("folder.pmx").c_str(), 0700), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.modelArg + " " + c.motionArg);
        LogCapture log;
        Array<StringW> args = Args({u"velmora"});
        args.PushBack(Wide(c.modelArg));
        if (!c.motionArg.empty())
            args.PushBack(Wide(c.motionArg));
        args.PushBack(StringW(u"-o"));
        args.PushBack(Wide(output));
        // The run gets a thread of its own so that this one can time it. Capturing args by
        // reference is sound because run.get() waits for the thread before args goes out of scope.
        auto run = std::async(std::launch::async, [&args] { return VELMORA::Run(args); });
        if (run.wait_for(std::chrono::seconds(20)) != std::future_status::ready && !c.pipe.empty()) {
            ADD_FAILURE() << "the run waits on the FIFO";
            // Opening the write end releases a run blocked on opening the FIFO for reading, and
            // closing it at once gives that reader end of file. The run can then finish, and
            // run.get() below returns.
            const int writer = open(c.pipe.c_str(), O_WRONLY);
            if (writer >= 0)
                close(writer);
        }
        EXPECT_EQ(run.get(), 1);
        EXPECT_TRUE(log.Contains(c.message));
        EXPECT_FALSE(log.Contains("Export FBX."));
    }
    std::remove(pipeModel.c_str());
    std::remove(pipeMotion.c_str());
    rmdir(dir.Path("folder.pmx").c_str());
    MecabRelease();
}

// x.txt is not taken as a model, yet the run still gets as far as opening one, and the expected
// message has no path after it.
TEST(Entry, NoModelArgumentFailsWithAnEmptyPath)
{
    LogCapture log;
    EXPECT_EQ(VELMORA::Run(Args({u"velmora", u"x.txt"})), 1);
    EXPECT_TRUE(log.Contains("Can't open pmd/pmx file. "));
    MecabRelease();
}

TEST(Entry, WaitReadsOneKeyAfterAnEarlyEnd)
{
    std::FILE* input = std::tmpfile();
    ASSERT_NE(input, nullptr);
    std::fputs("xy", input);
    // C requires a repositioning between writing to a stream and reading from it. It also makes
    // 'x' the next character, so that the run consumes 'x' and the test finds 'y'.
    std::rewind(input);
    LogCapture log;
    EXPECT_EQ(VELMORA::Run(Args({u"velmora", u"-wait", u"/nonexistent/m.pmd"}), input), 1);
    // An assertion that ends the test, because calling back() on an empty vector is undefined.
    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ(log.lines.back(), "Press any key.");
    EXPECT_EQ(std::fgetc(input), 'y'); // exactly one character was read
    std::fclose(input);
    MecabRelease();
}

} // namespace
} // namespace VELMORA

namespace VELMORA {
namespace {

// Existence is tested by opening for reading, so a file that is there but cannot be read counts as
// absent.
bool Exists(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f)
        std::fclose(f);
    return f != nullptr;
}

TEST(Entry, ACompleteRunWritesTheSceneAndEndsWithZero)
{
    ScratchFolder dir;
    ASSERT_TRUE(dir.Ok());
    const std::string model = dir.Write("m.pmx", "");
    ASSERT_TRUE(PmxBuilder::Small().WriteFile(model));
    // Cuts the four characters of ".pmx", so ".../m.pmx" gives ".../m-out". The value of -o is a
    // base name to which the run adds ".fbx".
    const std::string output = model.substr(0, model.size() - 4) + "-out";

    VmdBuilder blink;
    blink.morphs.push_back({"blink", 0, 1.0f});
    const std::string motion = dir.Write("a.vmd", "");
    ASSERT_TRUE(blink.WriteFile(motion));

    LogCapture log;
    // The motion stands after -o and its value, so the option must take exactly one argument or
    // the motion would be missed.
    EXPECT_EQ(VELMORA::Run(Args({u"velmora", Wide(model).CStr(), u"-o", Wide(output).CStr(), Wide(motion).CStr()})), 0);
    EXPECT_TRUE(log.Contains("Open VMD " + motion));
    EXPECT_TRUE(log.Contains("Export FBX."));
    EXPECT_TRUE(log.Contains("End of export."));
    EXPECT_TRUE(log.Contains("-------- XMLConfig --------------"));
    EXPECT_TRUE(Exists(output + ".fbx"));
    std::remove((output + ".fbx").c_str());
}

// A -conf file that writes framePerSecond 0 and gravityScale 10000 means
// "not set here": the run uses 60 and 10 and says so. Arguments the run does
// not use are named, and the run still ends as it would without them.
TEST(Entry, UnsetValuesAndIgnoredArgumentsAreReported)
{
    ScratchFolder dir;
    ASSERT_TRUE(dir.Ok());
    const std::string model = dir.Write("m.pmx", "");
    ASSERT_TRUE(PmxBuilder::Small().WriteFile(model));
    const std::string conf = dir.Write("extra.xml", "<VELMORAConfig><bulletPhysics><framePerSecond>0</framePerSecond>"
                                                    "<gravityScale>10000</gravityScale></bulletPhysics></VELMORAConfig>");
    const std::string output = dir.Path("out");
    // Both arguments share one warning, quoted and in command-line order: the first ends in .bak
    // rather than .vmd, the second is a model after the first one.
    const std::string ignored = "[Warning] Arguments ignored (neither an option, the first .pmd/.pmx model nor a "
                                ".vmd motion): \"" +
                                dir.Path("dance.vmd.bak") + "\" \"" + dir.Path("second.pmx") + "\"";

    LogCapture log;
    EXPECT_EQ(VELMORA::Run(Args({u"velmora", Wide(model).CStr(), Wide(dir.Path("dance.vmd.bak")).CStr(),
                                 Wide(dir.Path("second.pmx")).CStr(), u"-conf", Wide(conf).CStr(), u"-o",
                                 Wide(output).CStr()})),
              0);
    std::remove((output + ".fbx").c_str());
    // The values appear in two differently formatted listings, and both must show the 60 and 10 in
    // use, not the 0 and 10000 from the file.
    EXPECT_TRUE(log.Contains("    framePerSecond                              60"));
    EXPECT_TRUE(log.Contains("    gravityScale                                10.000000"));
    EXPECT_TRUE(log.Contains("FramePerSecond     60"));
    EXPECT_TRUE(log.Contains("GravityScale       10.000000"));
    std::vector<std::string> warnings;
    for (const std::string& line : log.lines)
        if (line.rfind("[Warning]", 0) == 0)
            warnings.push_back(line);
    // The whole list is compared, so an extra, missing or reordered warning fails the test too.
    EXPECT_EQ(warnings, (std::vector<std::string>{ignored,
                                                  "[Warning] framePerSecond 0 counts as unset; 60 is used.",
                                                  "[Warning] gravityScale 10000.000000 counts as unset; 10.000000 is used."}));

    // An early end keeps its exit code.
    LogCapture early;
    EXPECT_EQ(VELMORA::Run(Args({u"velmora", u"/nonexistent/m.pmx", u"/nonexistent/m.vmd.bak"})), 1);
    // The ignored argument is reported even though the model cannot be opened.
    EXPECT_TRUE(early.Contains("[Warning] Arguments ignored (neither an option, the first .pmd/.pmx model nor a "
                               ".vmd motion): \"/nonexistent/m.vmd.bak\""));
    MecabRelease();
}

TEST(Entry, AMotionThatCannotBeReadEndsWithOneAndWritesNothing)
{
    ScratchFolder dir;
    ASSERT_TRUE(dir.Ok());
    const std::string model = dir.Write("m.pmx", "");
    ASSERT_TRUE(PmxBuilder::Small().WriteFile(model));
    const std::string good = dir.Write("good.vmd", "");
    ASSERT_TRUE(VmdBuilder().WriteFile(good));
    // Just the 25 characters of a VMD signature: the file ends before any key data.
    const std::string truncated = dir.Write("short.vmd", "Vocaloid Motion Data 0002");
    const std::string output = dir.Write("out.fbx", "");
    std::remove(output.c_str());

    const std::string empty = dir.Write("empty.vmd", "");
    for (const std::string& motion : {empty, std::string("/nonexistent-velmora/missing.vmd"), truncated}) {
        SCOPED_TRACE(motion);
        LogCapture log;
        // The good motion comes first, so the log must show it being opened while the later bad
        // one still stops the run before the export.
        EXPECT_EQ(VELMORA::Run(Args({u"velmora", Wide(model).CStr(), Wide(good).CStr(), Wide(motion).CStr(), u"-o",
                                     Wide(output).CStr()})),
                  1);
        EXPECT_TRUE(log.Contains("Open VMD " + good));
        EXPECT_TRUE(log.Contains("Don't open vmd file. " + motion));
        EXPECT_FALSE(log.Contains("Export FBX."));
        EXPECT_FALSE(Exists(output));
    }
    MecabRelease();
}

// A motion is refused before anything is baked or written when it has more
// frames than a bake may take, or when its recorded transforms would pass
// 4 GiB; the message gives the figures the check used.
TEST(Entry, AMotionTooLongToBakeEndsWithOneAndLeavesTheOutputsAsTheyWere)
{
    struct Case {
        const char* name;
        PmxBuilder model;
        // Frames are counted from 0, so a last key at 1048576 makes 1048577 frames. For 4294967295
        // the count is 2^32, which would wrap to 0 in 32 bits and slip under the limit.
        u32 lastKey;
        // Everything up to the path of the motion, which is appended when the log lines are
        // compared.
        const char* message;
    } const cases[] = {
        {"one frame past the frame limit", PmxBuilder::Small(), 1'048'576,
         "[Error] Motion too long to bake: 1048577 frames, more than the 1048576 frames allowed. "},
        {"the last frame a motion can name", PmxBuilder::Small(), 4'294'967'295u,
         "[Error] Motion too long to bake: 4294967296 frames, more than the 1048576 frames allowed. "},
        // Every bone gets keys by default (nullBoneAnimationFlag): 2^20
        // frames x 66 nodes (65 bones and the skeleton's top node) x 64 bytes
        // is 4 GiB and 128 MiB.
        {"at the frame limit, past 4 GiB", PmxBuilder::Chain(64, 0), 1'048'575,
         "[Error] Motion too long to bake: 1048576 frames x 66 keyed skeleton nodes x 64 bytes of recorded "
         "transforms = 4429185024 bytes, more than the 4294967296 bytes (4096 MiB) allowed. "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScratchFolder temp;
        const std::string model = temp.Path("m.pmx");
        ASSERT_TRUE(c.model.WriteFile(model));
        const std::string good = temp.Path("good.vmd");
        ASSERT_TRUE(VmdBuilder().WriteFile(good));
        VmdBuilder tooLong;
        // A single key far out makes the motion long while the file stays tiny.
        tooLong.bones.push_back({"b", c.lastKey});
        const std::string bad = temp.Path("long.vmd");
        ASSERT_TRUE(tooLong.WriteFile(bad));
        const std::string output = temp.Path("prev");
        // Four outputs take their name from -o, while the animation is named after its motion and
        // lies beside it.
        const std::vector<std::string> files = {output + ".fbx", output + ".xml", output + ".model.bytes",
                                                output + ".extra.bytes", temp.Path("good.anim.bytes")};
        // A file that cannot be opened yields an empty string instead of an error, which is why
        // the contents are checked for emptiness after the first run.
        const auto contents = [&] {
            std::vector<std::string> all;
            for (const std::string& file : files) {
                std::ifstream in(file, std::ios::binary);
                all.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            }
            return all;
        };

        {
            LogCapture log;
            // This run, without the long motion, produces the outputs that the refused run must
            // leave alone.
            ASSERT_EQ(
                VELMORA::Run(Args({u"velmora", Wide(model).CStr(), Wide(good).CStr(), u"-o", Wide(output).CStr()})),
                0);
        }
        const std::vector<std::string> before = contents();
        for (const std::string& bytes : before)
            ASSERT_FALSE(bytes.empty());

        LogCapture log;
        // The good motion is passed again ahead of the long one, so its existing good.anim.bytes
        // must also survive the refusal.
        EXPECT_EQ(VELMORA::Run(Args({u"velmora", Wide(model).CStr(), Wide(good).CStr(), Wide(bad).CStr(), u"-o",
                                     Wide(output).CStr()})),
                  1);
        bool said = false;
        for (const std::string& line : log.lines) {
            said = said || line == c.message + bad;
            EXPECT_EQ(line.find("Export failed"), std::string::npos) << line;
            EXPECT_NE(line, "Phase1"); // nothing was baked
        }
        EXPECT_TRUE(said) << c.message;
        EXPECT_FALSE(log.Contains("End of export."));
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing the binary contents of the
        // files.
        EXPECT_TRUE(contents() == before);
        EXPECT_FALSE(Exists(temp.Path("long.anim.bytes")));
    }
    MecabRelease();
}

TEST(Entry, AFailedExportEndsWithOneAndNamesTheFile)
{
    ScratchFolder dir;
    ASSERT_TRUE(dir.Ok());
    const std::string model = dir.Write("m.pmx", "");
    ASSERT_TRUE(PmxBuilder::Small().WriteFile(model));
    // The folder "missing" is never created, so the output file cannot be opened for writing.
    const std::string output = dir.Path("missing/out");

    LogCapture log;
    EXPECT_EQ(VELMORA::Run(Args({u"velmora", Wide(model).CStr(), u"-o", Wide(output).CStr()})), 1);
    // This line is logged after a failed export as well, so it is no sign of success; the exit
    // code and the [Error] line tell the two apart.
    EXPECT_TRUE(log.Contains("End of export."));
    EXPECT_TRUE(log.Contains("[Error] Export failed. " + output + ".fbx"));
}

TEST(Entry, AModelPathThatIsNotUtf8IsOpenedAndItsOutputsNamedByItsBytes)
{
    // A Shift-JIS file name, as a Japanese archive unpacked on Linux keeps it.
    ScratchFolder dir;
    ASSERT_TRUE(dir.Ok());
    // Neither 0x83 nor 0x82 can start a UTF-8 character, so a conversion that replaced or dropped
    // invalid bytes would look for another file.
    const std::string model = dir.Write("m\x83\x82.pmx", "");
    ASSERT_TRUE(PmxBuilder::Small().WriteFile(model));
    const std::string fbx = dir.Path("m\x83\x82.fbx");

    std::string program = "velmora";
    std::string argument = model;
    // Laid out like the argv of main, with a closing null that the count of 2 leaves out. No -o is
    // given, so the output takes its name from the model, and its bytes must come through
    // unchanged.
    char* argv[] = {program.data(), argument.data(), nullptr};
    LogCapture log;
    EXPECT_EQ(RunMain(2, argv), 0);
    EXPECT_TRUE(Exists(fbx));
    std::remove(fbx.c_str());
}

} // namespace
} // namespace VELMORA
