/*
 * Checks that output files replace their targets only when complete. A ReplacingFile goes through
 * Open, Write and Commit: the data gathers in a hidden temporary file in the target's folder, and
 * the commit renames it over the target. WriteFileReplacing does this in one call and logs
 * failures, and while a PendingOutputs object lives, its files wait for PlaceAll instead. After
 * each step the tests compare the target's content and the names in the folder, so a temporary
 * file left behind is noticed as well.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/ReplacingFile.h"
#include "foundation/TextConvert.h"
#include "support/LogCapture.h"

namespace VELMORA {
namespace {

namespace fs = std::filesystem;

// A temporary folder that is removed with everything in it when the test ends. If it cannot be
// created, path stays empty.
class Folder {
public:
    Folder()
    {
        std::string pattern = fs::temp_directory_path().string() + "/velmora-replace-XXXXXX";
        if (mkdtemp(pattern.data()))
            path = pattern;
    }
    ~Folder()
    {
        // The overload with an error code does not throw, as a destructor must not.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    std::string File(const std::string& name) const { return path + "/" + name; }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(path))
            names.push_back(entry.path().filename().string());
        // Directory iteration has no fixed order, so the names are sorted to allow comparison with
        // a list.
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string path;
};

std::string Read(const std::string& path)
{
    // A file that cannot be opened reads as an empty string, the same as an empty file.
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void Put(const std::string& path, const std::string& text)
{
    // The stream is a temporary, so it is closed and its text written out by the end of this
    // statement.
    std::ofstream(path, std::ios::binary) << text;
}

class ReplacingFileTest : public ::testing::Test {
protected:
    // The injected failure count lives outside the fixture, so it is reset here to keep it from
    // reaching the next test.
    void TearDown() override { SetReplacingFileFailureForTesting(0); }
    Folder folder;
};

TEST_F(ReplacingFileTest, TheTargetChangesOnlyWhenTheWholeFileIsWritten)
{
    const std::string target = folder.File("out.bin");
    Put(target, "old");

    ReplacingFile file;
    ASSERT_TRUE(file.Open(target));
    ASSERT_TRUE(file.Write("new ", 4));
    ASSERT_TRUE(file.Write("content", 7));
    // Until the commit the old file stands, and the new one is hidden.
    EXPECT_EQ(Read(target), "old");
    ASSERT_EQ(folder.Names().size(), 2u);
    // '.' sorts before 'o', so the temporary file is the first of the two names.
    EXPECT_EQ(folder.Names()[0].rfind(".velmora-", 0), 0u);

    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(Read(target), "new content");
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"out.bin"});
    EXPECT_EQ(file.Error(), "");
}

TEST_F(ReplacingFileTest, AFailureLeavesTheOldFileAndNoTemporaryFile)
{
    struct Case {
        const char* label;
        bool commit;      // false: the writer is dropped before committing
        int failures;     // injected commit failures
        bool expectOk;
        const char* error;
    };
    const Case cases[] = {
        {"dropped before the commit", false, 0, false, ""},
        {"full disk at the commit", true, 1, false, "No space left on device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string target = folder.File("out.bin");
        Put(target, "old");
        SetReplacingFileFailureForTesting(c.failures);
        {
            // The writer lives in its own block, so its destructor has run before the folder is
            // checked. In the dropped case that destructor is what removes the temporary file.
            ReplacingFile file;
            ASSERT_TRUE(file.Open(target));
            ASSERT_TRUE(file.Write("new", 3));
            if (c.commit) {
                EXPECT_EQ(file.Commit(), c.expectOk);
                EXPECT_EQ(file.Error(), c.error);
                // Nothing is left open to write into.
                EXPECT_FALSE(file.Write("x", 1));
            }
        }
        EXPECT_EQ(Read(target), "old");
        EXPECT_EQ(folder.Names(), std::vector<std::string>{"out.bin"});
    }
}

TEST_F(ReplacingFileTest, FoldersThatDoNotTakeTheFileAreRefusedWithTheReason)
{
    fs::create_directory(folder.File("taken"));
    struct Case {
        const char* label;
        std::string target;
        bool opens;
        const char* error;
    };
    // A missing folder and unusable names are refused by Open, because no temporary file can be
    // made for them. A target that is itself a folder is noticed only by Commit, so a successful
    // Open does not promise a successful commit.
    const Case cases[] = {
        {"missing folder", folder.File("missing/out.bin"), false, "No such file or directory"},
        {"empty name", "", false, "No such file or directory"},
        {"a NUL inside the name", folder.File("out.bin") + std::string(1, '\0') + "x", false,
         "No such file or directory"},
        // The temporary file opens; the rename over a folder fails.
        {"a folder holds the name", folder.File("taken"), true, "Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ReplacingFile file;
        EXPECT_EQ(file.Open(c.target), c.opens);
        if (c.opens) {
            EXPECT_TRUE(file.Write("x", 1));
            EXPECT_FALSE(file.Commit());
        }
        EXPECT_EQ(file.Error(), c.error);
        // The writer still exists at this point, so a failed commit must have removed its
        // temporary file by itself, without waiting for the destructor.
        EXPECT_EQ(folder.Names(), std::vector<std::string>{"taken"});
    }
}

TEST_F(ReplacingFileTest, TheWholeFileHelperLogsThePathAndTheReason)
{
    LogCapture log;
    const std::string good = folder.File("good.bin");
    EXPECT_TRUE(WriteFileReplacing(FromUtf8(good.c_str(), static_cast<u32>(good.size())), "abc", 3));
    EXPECT_EQ(Read(good), "abc");
    EXPECT_TRUE(log.lines.empty());

    // The folder "none" does not exist, so the call fails, and its log line must hold both the
    // path and the system's reason.
    const std::string bad = folder.File("none/bad.bin");
    EXPECT_FALSE(WriteFileReplacing(FromUtf8(bad.c_str(), static_cast<u32>(bad.size())), "abc", 3));
    EXPECT_TRUE(log.Contains("[Error] Can't write file. " + bad + " (No such file or directory)"));
}

// A run's outputs wait beside their targets until all are written: none
// replaces its target before PlaceAll, which puts each in place; one that
// cannot be placed is named and removed while the others still are. A run
// that fails before placing them (the list is dropped) changes nothing.
TEST_F(ReplacingFileTest, PendingOutputsWaitUntilTheRunPlacesThemAll)
{
    const auto wide = [](const std::string& path) { return FromUtf8(path.c_str(), static_cast<u32>(path.size())); };
    const std::string a = folder.File("a.bin");
    const std::string b = folder.File("b.bin");
    const std::string taken = folder.File("taken");
    Put(a, "old a");
    Put(b, "old b");
    fs::create_directory(taken);
    // The file inside lets the test show later that the failed placement left the folder's
    // contents alone.
    Put(taken + "/x", "x");
    const std::vector<std::string> targets{"a.bin", "b.bin", "taken"};

    {
        PendingOutputs dropped;
        // Returns true although the target has not changed: while outputs are pending, success
        // means the data was written beside the target. The folder then has its three names and
        // one temporary file.
        EXPECT_TRUE(WriteFileReplacing(wide(a), "lost", 4));
        EXPECT_EQ(folder.Names().size(), 4u);
    }
    // The destructor both removes the waiting file and ends the pending state, so later writes
    // replace their targets directly again.
    EXPECT_FALSE(PendingOutputs::Active());
    EXPECT_EQ(Read(a), "old a");
    EXPECT_EQ(folder.Names(), targets);

    LogCapture log;
    {
        PendingOutputs pending;
        EXPECT_TRUE(WriteFileReplacing(wide(a), "new a", 5));
        // Written between the other two, so that b shows that placing goes on after a failure. The
        // write itself succeeds, as the folder gets in the way only at the rename.
        EXPECT_TRUE(WriteFileReplacing(wide(taken), "new", 3));
        EXPECT_TRUE(WriteFileReplacing(wide(b), "new b", 5));
        // Holds is asked for the target's path, not for the name of the temporary file.
        EXPECT_TRUE(PendingOutputs::Holds(a));
        EXPECT_FALSE(PendingOutputs::Holds(folder.File("c.bin")));
        EXPECT_EQ(Read(a), "old a");
        EXPECT_EQ(Read(b), "old b");
        // Three names from before and three waiting files.
        EXPECT_EQ(folder.Names().size(), 6u);
        // A single output that could not be placed makes the result false, even though a and b are
        // in place by then. The caller can't take false to mean that nothing changed.
        EXPECT_FALSE(pending.PlaceAll());
    }
    EXPECT_EQ(Read(a), "new a");
    EXPECT_EQ(Read(b), "new b");
    EXPECT_EQ(Read(taken + "/x"), "x");
    EXPECT_EQ(folder.Names(), targets);
    EXPECT_TRUE(log.Contains("[Error] Can't write file. " + taken + " (Is a directory)"));
}

} // namespace
} // namespace VELMORA
