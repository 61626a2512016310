// A whole run of the program that could not get memory it asked for has
// failed, wherever that happened: it ends with 1 and an out-of-memory line,
// and the outputs of an earlier run stay as they were, with no temporary
// file beside them. A run the refusal did not harm may end with 0, but then
// with the outputs of a clean run.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "support/FailingAllocator.h"
#include "support/FolderState.h"
#include "support/ScratchFolder.h"

namespace VELMORA {
namespace {

// The outputs of a run of the tiny model with the two motions, by name in
// the folder that holds the motions.
const char* const kOutputs[] = {"out.fbx",          "out.xml",          "out.model.bytes",
                                "out.extra.bytes",  "stand.anim.bytes", "laugh.anim.bytes"};

// The model and two motions: with more than one, each motion is posed on a
// model of its own, so the run goes through that path too.
struct WholeRun {
    std::string model = std::string(VELMORA_TESTDATA_DIR) + "/tiny/constraint_test.pmx";
    std::string stand = std::string(VELMORA_TESTDATA_DIR) + "/gene/motion/stand.vmd";
    std::string laugh = std::string(VELMORA_TESTDATA_DIR) + "/gene/motion/02_laugh.vmd";

    bool HasData() const
    {
        return std::filesystem::exists(model) && std::filesystem::exists(stand) && std::filesystem::exists(laugh);
    }

    // A folder of its own with copies of the motions, where their
    // .anim.bytes and the other outputs go.
    bool MakeFolder(const std::string& folder) const
    {
        std::error_code error;
        return std::filesystem::create_directory(folder, error) &&
               std::filesystem::copy_file(stand, folder + "/stand.vmd", error) &&
               std::filesystem::copy_file(laugh, folder + "/laugh.vmd", error);
    }

    // Runs the program on the folder's motions; its standard output and
    // error go to `log`. A run that hangs is ended after two minutes and
    // ends with 124. The allocator's variables are given through env, so
    // the library is loaded into the program, not into timeout (which would
    // take LD_PRELOAD out of the environment before starting it).
    int Run(const FailingAllocation& allocation, const std::string& folder, const std::string& log) const
    {
        const std::string command = "timeout -k 10 120 env " + allocation.ShellPrefix() + "'" +
                                    std::string(VELMORA_EXECUTABLE) + "' '" + model + "' '" + folder +
                                    "/stand.vmd' '" + folder + "/laugh.vmd' -o '" + folder + "/out' < /dev/null > '" +
                                    log + "' 2>&1";
        return std::system(command.c_str());
    }
};

std::map<std::string, std::string> FolderBytes(const std::string& folder)
{
    std::map<std::string, std::string> files;
    for (auto& [name, state] : FolderState(folder))
        files[name] = std::move(state.bytes);
    return files;
}

std::string Tail(const std::string& text, int lines)
{
    std::size_t at = text.size();
    while (lines-- > 0 && at > 0)
        at = text.rfind('\n', at - 1);
    return at == std::string::npos ? text : text.substr(at);
}

bool HasLine(const std::string& text, const std::string& line)
{
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        if (l == line)
            return true;
    return false;
}

// Allocations fail in each step of the run: reading the model, reading the
// motions, baking them, writing the FBX and writing the side files; one
// alone, or every one from there on. The points are fractions of the number
// a clean run makes, so that the table follows the program as it changes.
// With several threads the numbering moves a little from run to run;
// whatever a row hits must hold.
TEST(OutOfMemoryRun, EndsWithOneLeavingEarlierOutputsOrWritesACleanRunsOutputs)
{
    if (!kFailingAllocatorUsable)
        GTEST_SKIP() << "the sanitizer's allocator cannot be replaced";
    const WholeRun run;
    if (!run.HasData())
        GTEST_SKIP() << "no test data";
    const ScratchFolder temp;
    const std::string log = temp.Path("log.txt");

    FailingAllocation counting;
    counting.library = VELMORA_FAILING_ALLOCATOR;
    counting.report = true;
    const std::string clean = temp.Path("clean");
    ASSERT_TRUE(run.MakeFolder(clean));
    const int cleanStatus = run.Run(counting, clean, log);
    const std::string cleanLog = ReadBytes(log);
    ASSERT_TRUE(WIFEXITED(cleanStatus) && WEXITSTATUS(cleanStatus) == 0) << Tail(cleanLog, 20);
    const std::optional<AllocationReport> report = FindAllocationReport(cleanLog);
    ASSERT_TRUE(report) << Tail(cleanLog, 20);
    ASSERT_EQ(report->refused, 0u);
    const std::map<std::string, std::string> reference = FolderBytes(clean);
    for (const char* name : kOutputs)
        ASSERT_TRUE(reference.count(name)) << name;

    struct Row {
        double fraction;
        bool fromThereOn;
    };
    std::vector<Row> rows;
    for (const double fraction : {0.03, 0.12, 0.5, 0.8, 0.97})
        for (const bool fromThereOn : {false, true})
            rows.push_back({fraction, fromThereOn});

    int endedWithOne = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        const double at = row.fraction * static_cast<double>(report->allocations);
        const std::uint64_t number = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(at));
        FailingAllocation failing = counting;
        (row.fromThereOn ? failing.fromNumber : failing.number) = number;
        const std::string what = std::string(row.fromThereOn ? "every allocation from " : "allocation ") +
                                 std::to_string(number) + " of " + std::to_string(report->allocations) +
                                 " failing";
        SCOPED_TRACE(what);

        // The outputs of an earlier run, which a failed one must not touch.
        const std::string folder = temp.Path("row" + std::to_string(i));
        ASSERT_TRUE(run.MakeFolder(folder));
        for (const char* name : kOutputs)
            WriteBytes(folder + "/" + name, std::string("earlier ") + name + "\n");
        const std::map<std::string, FileState> before = FolderState(folder);

        const int status = run.Run(failing, folder, log);
        const std::string text = ReadBytes(log);
        const std::string tail = "\n--- log tail ---" + Tail(text, 12);
        if (!WIFEXITED(status)) {
            ADD_FAILURE() << "ended by signal " << WTERMSIG(status) << tail;
            continue;
        }
        const int code = WEXITSTATUS(status);
        if (code == 0) {
            EXPECT_TRUE(FolderBytes(folder) == reference) << "ended with 0, outputs not a clean run's" << tail;
        } else if (code == 1) {
            ++endedWithOne;
            const bool said = HasLine(text, "[Error] Out of memory. No output was written.") ||
                              HasLine(text, "[Error] Out of memory while recording the motion. " + folder +
                                                "/stand.vmd") ||
                              HasLine(text, "[Error] Out of memory while recording the motion. " + folder +
                                                "/laugh.vmd");
            EXPECT_TRUE(said) << "ended with 1 without the out-of-memory line" << tail;
            EXPECT_TRUE(FolderState(folder) == before) << "earlier outputs changed or a file left behind" << tail;
        } else {
            // The shell reports a command ended by a signal as 128 + signal.
            ADD_FAILURE() << "ended with " << code
                          << (code == 124  ? " (hung, ended by timeout)"
                              : code > 128 ? " (signal " + std::to_string(code - 128) + ")"
                                           : std::string())
                          << tail;
        }
    }
    // Not every refusal can be harmless: a table whose runs all end with 0
    // would test nothing.
    EXPECT_GT(endedWithOne, 0);
}

} // namespace
} // namespace VELMORA
