// A motion that could not be baked fails the run as one refused as too long
// does: nothing is written, and the outputs of an earlier conversion stay
// as they were, bytes and times, with no temporary file beside them.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/Entry.h"
#include "app/Mecab.h"
#include "foundation/OutOfMemory.h"
#include "config/ConfigTestSupport.h"
#include "support/ScratchFolder.h"
#include "support/AllocationFailure.h"
#include "support/FailingAllocator.h"
#include "support/FolderState.h"
#include "support/LogCapture.h"
#include "support/PmxBuilder.h"
#include "support/VmdBuilder.h"

namespace VELMORA {
namespace {

// The last frame a bake may take: the motion passes no limit, only the
// memory it needs to be recorded.
constexpr u32 kLastFrame = 1'048'575;

// The model, a short motion and one keyed up to kLastFrame, converted once
// with the short motion: the outputs a failed run must leave alone.
struct EarlierConversion {
    ScratchFolder temp;
    std::string model = temp.Path("m.pmx");
    std::string good = temp.Path("good.vmd");
    std::string bad = temp.Path("long.vmd");
    std::string output = temp.Path("prev");

    bool Make()
    {
        VmdBuilder tooLong;
        tooLong.bones.push_back({"b", 0});
        tooLong.bones.push_back({"b", kLastFrame});
        if (!PmxBuilder::Small().WriteFile(model) || !VmdBuilder().WriteFile(good) || !tooLong.WriteFile(bad))
            return false;
        LogCapture log;
        return VELMORA::Run(Args({model, good, "-o", output})) == 0;
    }

    static Array<StringW> Args(const std::vector<std::string>& words)
    {
        Array<StringW> args;
        args.PushBack(StringW(u"velmora"));
        for (const std::string& word : words)
            args.PushBack(Wide(word));
        return args;
    }
};

// The recording of the long motion cannot be sized once allocations of a
// mebibyte fail, as on a machine out of memory; the short motion needs far
// less. Whatever its place among the motions, the run ends with 1 after
// naming it, and only the motions before it are baked.
TEST(MotionNotBaked, EndsTheRunWithOneAndLeavesTheOutputsAsTheyWere)
{
    struct Case {
        const char* name;
        std::vector<const char*> motions; // "good" or "bad", in order
        int stacksWritten;                // motions before the bad one
    } const cases[] = {
        {"alone", {"bad"}, 0},
        {"after a good one", {"good", "bad"}, 1},
        {"before a good one", {"bad", "good"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EarlierConversion earlier;
        ASSERT_TRUE(earlier.Make());
        const std::map<std::string, FileState> before = FolderState(earlier.temp.Root());
        for (const char* name : {"prev.fbx", "prev.xml", "prev.model.bytes", "prev.extra.bytes", "good.anim.bytes"})
            ASSERT_TRUE(before.count(name)) << name;

        std::vector<std::string> words = {earlier.model};
        for (const char* motion : c.motions)
            words.push_back(std::string(motion) == "bad" ? earlier.bad : earlier.good);
        words.insert(words.end(), {"-o", earlier.output});
        std::optional<FailLargeAllocations> outOfMemory;
        LogCapture log;
        EXPECT_EQ(VELMORA::Run(EarlierConversion::Args(words), stdin, nullptr,
                               [&] { outOfMemory.emplace(std::size_t{1} << 20); }),
                  1);
        ASSERT_TRUE(outOfMemory);
        EXPECT_GT(outOfMemory->Refused(), 0u);
        outOfMemory.reset();

        EXPECT_TRUE(log.Contains("[Error] Out of memory while recording the motion. " + earlier.bad));
        int stacks = 0;
        for (const std::string& line : log.lines)
            stacks += line == "Phase3" ? 1 : 0;
        EXPECT_EQ(stacks, c.stacksWritten);
        EXPECT_FALSE(log.Contains("End of export."));
        EXPECT_TRUE(FolderState(earlier.temp.Root()) == before);
    }
    MecabRelease();
}

// Memory that ran out where nothing looked at the result (a name cut short,
// a list without its last element) fails the run all the same. The note is
// taken during the bake, once the outputs are under way: every one of them
// is written, none is put in place, and the next run starts clean.
TEST(MotionNotBaked, MemoryThatRanOutUnseenFailsTheRunBeforeAnyOutputIsPlaced)
{
    EarlierConversion earlier;
    ASSERT_TRUE(earlier.Make());
    const std::map<std::string, FileState> before = FolderState(earlier.temp.Root());
    const Array<StringW> args = EarlierConversion::Args({earlier.model, earlier.good, "-o", earlier.output});
    {
        LogCapture log;
        EXPECT_EQ(VELMORA::Run(args, stdin, nullptr, [] { NoteOutOfMemory(); }), 1);
        EXPECT_TRUE(log.Contains("Export model.bytes."));
        EXPECT_TRUE(log.Contains("[Error] Out of memory. No output was written."));
        EXPECT_FALSE(log.Contains("End of export."));
        EXPECT_TRUE(FolderState(earlier.temp.Root()) == before);
    }
    LogCapture log;
    EXPECT_EQ(VELMORA::Run(args), 0);
    EXPECT_FALSE(FolderState(earlier.temp.Root()) == before);
    MecabRelease();
}

// The same in a whole run of the program, as a separate process whose
// allocator refuses every block of kRefusedBytes or more. A run of the tiny
// model asks for at most a few mebibytes at once (Bullet's collision pools,
// the written file's buffer), however many threads it has; recording
// 2^20 frames asks for 16 MiB for each channel of a bone (one 16-byte vector
// a frame). The earlier conversion runs under the same allocator and must
// be refused nothing, so a run that comes to need more shows there.
TEST(MotionNotBaked, AWholeRunOutOfMemoryLeavesTheOutputsAsTheyWere)
{
    if (!kFailingAllocatorUsable)
        GTEST_SKIP() << "the sanitizer's allocator cannot be replaced";
    const std::string tiny = std::string(VELMORA_TESTDATA_DIR) + "/tiny/constraint_test.pmx";
    const std::string stand = std::string(VELMORA_TESTDATA_DIR) + "/gene/motion/stand.vmd";
    if (!std::filesystem::exists(tiny) || !std::filesystem::exists(stand))
        GTEST_SKIP() << "no test data";
    constexpr std::uint64_t kRefusedBytes = std::uint64_t{8} << 20;
    FailingAllocation outOfMemory;
    outOfMemory.library = VELMORA_FAILING_ALLOCATOR;
    outOfMemory.ofBytes = kRefusedBytes;
    outOfMemory.report = true;

    // The motions lie in a folder of their own, where their .anim.bytes go
    // too; the log beside it.
    const ScratchFolder temp;
    const std::string folder = temp.Path("run");
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    const std::string motion = folder + "/stand.vmd";
    std::filesystem::copy_file(stand, motion);
    VmdBuilder tooLong;
    tooLong.bones.push_back({"b", 0});
    tooLong.bones.push_back({"b", kLastFrame});
    const std::string bad = folder + "/long.vmd";
    ASSERT_TRUE(tooLong.WriteFile(bad));
    const std::string log = temp.Path("log.txt");
    const std::string run = outOfMemory.ShellPrefix() + "'" + std::string(VELMORA_EXECUTABLE) + "' '" + tiny +
                            "' '" + motion + "' -o '" + folder + "/out' ";

    const int earlier = std::system((run + "> '" + log + "' 2>&1").c_str());
    std::string text = ReadBytes(log);
    ASSERT_TRUE(WIFEXITED(earlier) && WEXITSTATUS(earlier) == 0) << text;
    std::optional<AllocationReport> report = FindAllocationReport(text);
    ASSERT_TRUE(report) << text;
    ASSERT_EQ(report->refused, 0u) << "largest block " << report->largest;
    const std::map<std::string, FileState> before = FolderState(folder);
    ASSERT_TRUE(before.count("out.fbx") && before.count("stand.anim.bytes"));

    const int status = std::system((run + "'" + bad + "' > '" + log + "' 2>&1").c_str());
    text = ReadBytes(log);
    ASSERT_TRUE(WIFEXITED(status)) << text;
    EXPECT_EQ(WEXITSTATUS(status), 1) << text;
    EXPECT_NE(text.find("[Error] Out of memory while recording the motion. " + bad), std::string::npos) << text;
    report = FindAllocationReport(text);
    ASSERT_TRUE(report) << text;
    EXPECT_GT(report->refused, 0u);
    EXPECT_TRUE(FolderState(folder) == before);
}

} // namespace
} // namespace VELMORA
