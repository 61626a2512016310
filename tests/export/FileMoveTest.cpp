/*
 * Runs MoveFileReplacing and CopyFileNoReplace on files in scratch folders and checks both ends
 * afterwards: the content of source and destination, and the names left in the folder. The move is
 * tried with a plain rename, between two file systems and with a rename made to fail, and each way
 * must give the same result. The other tests cover refusals, where neither the source nor an
 * existing destination may change.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "SaveTestSupport.h"
#include "export/FileMove.h"

namespace VELMORA {
namespace {

namespace fs = std::filesystem;

class FileMove : public ::testing::Test {
protected:
    // The failure count is set through a free function and not held by the fixture. Without the
    // reset, a test left early by an ASSERT could hand its pending failure to the next one.
    void TearDown() override { SetMoveRenameFailureForTesting(0); }

    ScratchFolder here;
};

TEST_F(FileMove, MovesOverAnOldFile)
{
    struct Case {
        const char* name;
        bool otherFileSystem;
        int renameFailures;
    };
    const Case cases[] = {
        {"same file system", false, 0},
        {"across file systems", true, 0},
        {"rename refused", false, 1},
    };
    // Empty when the machine has no second writable file system; then just the case that needs it
    // is skipped.
    const std::string other = OtherFileSystemBase();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.otherFileSystem && other.empty()) {
            std::printf("no second file system: \"%s\" not run\n", c.name);
            continue;
        }
        const ScratchFolder from(c.otherFileSystem ? other : fs::temp_directory_path().string());
        ASSERT_TRUE(from.Ok());
        const std::string source = from.Path("new.fbx");
        const std::string destination = here.Path("out.fbx");
        // 200003 bytes with a distinct tail, so a copy that stops after one block or drops the
        // last partial one shows up in the comparison.
        WriteAll(source, std::string(200000, 'n') + "end");
        WriteAll(destination, "old");
        SetMoveRenameFailureForTesting(c.renameFailures);

        EXPECT_TRUE(MoveFileReplacing(W(source), W(destination)));
        EXPECT_EQ(ReadAll(destination), std::string(200000, 'n') + "end");
        EXPECT_FALSE(fs::exists(source));
        // No copy left half-way under another name.
        EXPECT_EQ(here.Names(), std::vector<std::string>{"out.fbx"});
        fs::remove(destination);
    }
}

TEST_F(FileMove, WithoutASourceTheDestinationStays)
{
    const std::string destination = here.Path("out.fbx");
    WriteAll(destination, "old");
    // A source that exists but is a folder must be refused just like a missing one.
    fs::create_directory(here.Path("folder"));
    for (const char* source : {"missing.fbx", "folder"}) {
        SCOPED_TRACE(source);
        EXPECT_FALSE(MoveFileReplacing(W(here.Path(source)), W(destination)));
        EXPECT_EQ(ReadAll(destination), "old");
    }
}

TEST_F(FileMove, ADestinationThatCannotTakeTheFileFails)
{
    struct Case {
        const char* name;
        std::string destination;
    };
    // The inner folder makes "taken" non-empty, and the final check uses it to see that nothing
    // was cleared away to make room for the file.
    fs::create_directories(here.Path("taken/inside"));
    const Case cases[] = {
        {"missing folder", here.Path("missing/out.fbx")},
        {"non-empty folder", here.Path("taken")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = here.Path("new.fbx");
        WriteAll(source, "new");
        EXPECT_FALSE(MoveFileReplacing(W(source), W(c.destination)));
        // A failed move loses nothing: the source stays where it was.
        EXPECT_EQ(ReadAll(source), "new");
        // The exact list also shows that the missing destination folder wasn't created and that no
        // temporary file stayed behind.
        EXPECT_EQ(here.Names(), (std::vector<std::string>{"new.fbx", "taken"}));
        fs::remove(source);
    }
    EXPECT_TRUE(fs::is_directory(here.Path("taken/inside")));
}

TEST_F(FileMove, CopyNeverReplaces)
{
    const std::string source = here.Path("new.fbx");
    const std::string destination = here.Path("out.fbx");
    WriteAll(source, "new");
    WriteAll(destination, "old");
    EXPECT_FALSE(CopyFileNoReplace(W(source), W(destination)));
    EXPECT_EQ(ReadAll(destination), "old");
    EXPECT_EQ(ReadAll(source), "new");
    EXPECT_EQ(here.Names(), (std::vector<std::string>{"new.fbx", "out.fbx"}));

    // With the old file gone the same call succeeds, so its presence was the reason for the
    // refusal. Unlike a move, the copy leaves the source in place.
    fs::remove(destination);
    EXPECT_TRUE(CopyFileNoReplace(W(source), W(destination)));
    EXPECT_EQ(ReadAll(destination), "new");
    EXPECT_EQ(ReadAll(source), "new");
}

} // namespace
} // namespace VELMORA
