/*
 * Drives a save through its four phases: the target itself, the final name in a private temporary
 * folder, "VLM" in a private folder beside the target, and "VLM" in a private temporary folder.
 * SaveFbxSceneWith() takes the export as an argument, so a test can record the real one or put a
 * fake in its place, while SetFbxExportFailureForTesting() makes a chosen number of real exports
 * fail. The next phase runs when the one before has left no file. After a save the tests compare
 * the paths tried, the log, the target folder and the temporary folder, which must end up empty.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "FbxSaveFixture.h"
#include "foundation/ReplacingFile.h"
#include "support/FbxReader.h"

namespace VELMORA {
namespace {

namespace fs = std::filesystem;

// Entry i announces phase i + 2; phase 1 starts without a warning.
const char* const kPhaseWarnings[] = {
    "[Warning] Saving phase 2.( Create to Temporary Directory & Final Name )",
    "[Warning] Saving phase 3.( Create to Final Directory & Temporary Name )",
    "[Warning] Saving phase 4.( Create to Temporary Directory & Temporary Name )",
};
const char kInvalidName[] = "[Error] FileName is invalid.(Contains not supported string.) ";
// The reasons follow this text, and the target's path ends the line.
const char kNotSaved[] = "[Error] Cannot save the FBX file: ";

class FbxSave : public FbxSaveFixture {
protected:
    // The real export, with the path of every call kept.
    FbxSceneExport Recording()
    {
        // The path is kept before the export runs, so failed attempts are recorded too. The lambda
        // holds `this` and must not outlive the test.
        return [this](FbxScene* s, const char* fileName, const StringW& format) {
            paths.push_back(fileName);
            return ExportFbxScene(s, fileName, format);
        };
    }

    // The warnings of phases 2 to `lastPhase`.
    static std::vector<std::string> WarningsUpTo(int lastPhase)
    {
        // `lastPhase` must be 1 to 4: 1 gives an empty list, 3 gives the warnings of phases 2 and
        // 3.
        return std::vector<std::string>(kPhaseWarnings, kPhaseWarnings + (lastPhase - 1));
    }

    // `path` is `leaf` in a private folder "velmora-XXXXXX" of `base`.
    static ::testing::AssertionResult InPrivateFolder(const std::string& path, const std::string& base,
                                                      const std::string& leaf)
    {
        const std::string prefix = base + "/velmora-";
        const std::string suffix = "/" + leaf;
        // The six varying characters are checked by length alone: base "/tmp" and leaf "VLM" need
        // 13 + 6 + 4 = 23. The length is compared first, which keeps the subtraction in compare()
        // from wrapping on a short path.
        if (path.size() == prefix.size() + 6 + suffix.size() && path.rfind(prefix, 0) == 0 &&
            path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << path << " is not " << leaf << " in a private folder of " << base;
    }

    ::testing::AssertionResult InPrivateTempFolder(const std::string& path, const std::string& leaf) const
    {
        return InPrivateFolder(path, temp->Root(), leaf);
    }

    std::vector<std::string> paths;
};

// Also while the run's outputs wait to be placed together: the phase that
// succeeds leaves its file waiting beside the target, and only placing the
// outputs replaces the old file.
TEST_F(FbxSave, EachPhaseTakesOverWhenTheEarlierOnesFail)
{
    for (const bool waiting : {false, true})
    for (int phase = 1; phase <= 4; ++phase) {
        SCOPED_TRACE(testing::Message() << "phase " << phase << (waiting ? ", outputs waiting" : ""));
        // A folder for each combination, such as "phase2" and "phase2w", so that the listing below
        // sees one save's files.
        const std::string folder = out.Path("phase" + std::to_string(phase) + (waiting ? "w" : ""));
        fs::create_directory(folder);
        const std::string target = folder + "/model.fbx";
        WriteAll(target, "old");
        paths.clear();
        log.lines.clear();
        // Phase 3, for example, is reached by making the first two exports fail.
        SetFbxExportFailureForTesting(phase - 1);

        // Saves hold their file back while this object exists, so it has to be made before the
        // save; the optional leaves it out of the plain round.
        std::optional<PendingOutputs> outputs;
        if (waiting)
            outputs.emplace();
        EXPECT_TRUE(SaveFbxSceneWith(scene, target.c_str(), StringW(), Recording()));
        if (waiting) {
            EXPECT_EQ(ReadAll(target), "old");
            // The file is put in place here, and the object is gone before the folder is listed.
            EXPECT_TRUE(outputs->PlaceAll());
            outputs.reset();
        }

        // A fatal check, because the lines below index `paths` up to phase - 1.
        ASSERT_EQ(paths.size(), static_cast<std::size_t>(phase));
        EXPECT_EQ(paths[0], target);
        if (phase >= 2) {
            EXPECT_TRUE(InPrivateTempFolder(paths[1], "model.fbx"));
        }
        if (phase >= 3) {
            // Unlike phases 2 and 4, this one stays in the target's own folder and not under
            // TMPDIR.
            EXPECT_TRUE(InPrivateFolder(paths[2], folder, "VLM"));
        }
        if (phase >= 4) {
            EXPECT_TRUE(InPrivateTempFolder(paths[3], "VLM"));
        }
        EXPECT_EQ(LinesStartingWith("[Warning]"), WarningsUpTo(phase));
        // Each failed phase says why.
        EXPECT_EQ(LinesStartingWith("[Error] Cannot write").size(), static_cast<std::size_t>(phase - 1));

        FbxDocument doc;
        EXPECT_EQ(ReadFbxFile(target, doc), "");
        EXPECT_FALSE(doc.binary);
        // Together with the count of one, this shows that neither a private folder nor a "VLM" is
        // left beside the target.
        EXPECT_EQ(fs::directory_iterator(folder)->path().filename(), "model.fbx");
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
        EXPECT_TRUE(temp->Names().empty());
    }
}

TEST_F(FbxSave, WhenEveryPhaseFailsTheOldFileStaysAndTheReasonIsReported)
{
    // As a full disk: every write fails after it began.
    const std::string target = out.Path("model.fbx");
    WriteAll(target, "old");
    // One failure for each of the four phases.
    SetFbxExportFailureForTesting(4);

    EXPECT_FALSE(SaveFbxSceneWith(scene, target.c_str(), StringW(), Recording()));

    EXPECT_EQ(paths.size(), 4u);
    std::vector<std::string> expected = WarningsUpTo(4);
    EXPECT_EQ(LinesStartingWith("[Warning]"), expected);
    const std::vector<std::string> reasons = LinesStartingWith("[Error] Cannot write");
    ASSERT_EQ(reasons.size(), 4u);
    // Phase 1 writes to the target itself, so the first reason carries the target's path.
    EXPECT_EQ(reasons[0], "[Error] Cannot write " + target + ": No space left on device");
    // The last line names the reason, not the name, which is fine.
    EXPECT_TRUE(LinesStartingWith("[Error] FileName").empty());
    // All four phases failed for the same reason, yet the line names it once.
    EXPECT_EQ(log.lines.back(), kNotSaved + std::string("No space left on device. ") + target);
    // The old content survives although phase 1 was given this very path.
    EXPECT_EQ(ReadAll(target), "old");
    EXPECT_EQ(out.Names(), std::vector<std::string>{"model.fbx"});
    EXPECT_TRUE(temp->Names().empty());
}

TEST_F(FbxSave, ThePhaseThatLeavesTheFileGivesTheResult)
{
    // Each case's export writes a file only in phase `phase` and reports
    // failure every time: the save stops there with that failure.
    for (int phase = 1; phase <= 4; ++phase) {
        SCOPED_TRACE(phase);
        const std::string target = out.Path("model" + std::to_string(phase) + ".fbx");
        int calls = 0;
        const auto fake = [&](FbxScene*, const char* fileName, const StringW&) {
            // For phase 3, calls 1 and 2 leave nothing and call 3 writes the file. Returning false
            // even then separates "a file exists" from "the export succeeded".
            if (++calls == phase)
                WriteAll(fileName, "phase " + std::to_string(phase));
            return false;
        };
        log.lines.clear();

        EXPECT_FALSE(SaveFbxSceneWith(scene, target.c_str(), StringW(), fake));

        EXPECT_EQ(calls, phase);
        // The file is moved to the target from whichever folder the phase used, despite the
        // reported failure.
        EXPECT_EQ(ReadAll(target), "phase " + std::to_string(phase));
        EXPECT_EQ(LinesStartingWith("[Warning]"), WarningsUpTo(phase));
        EXPECT_TRUE(temp->Names().empty());
    }
    // Just the four targets: no private folder stays behind in the output folder.
    EXPECT_EQ(out.Names().size(), 4u);
}

TEST_F(FbxSave, AFinalNameWithoutAFolderUsesTheWorkingDirectory)
{
    // The working directory belongs to the whole process, so it is put back before the first fatal
    // check could leave the test.
    const fs::path saved = fs::current_path();
    fs::current_path(out.Root());
    // A file with the same name as the one phases 3 and 4 write, lying where phase 3 makes its
    // private folder.
    WriteAll("VLM", "stale");
    const auto fake = [&](FbxScene*, const char* fileName, const StringW&) {
        paths.push_back(fileName);
        return false;
    };

    EXPECT_FALSE(SaveFbxSceneWith(scene, "model.fbx", StringW(), fake));
    fs::current_path(saved);

    ASSERT_EQ(paths.size(), 4u);
    EXPECT_EQ(paths[0], "model.fbx");
    EXPECT_TRUE(InPrivateTempFolder(paths[1], "model.fbx"));
    // A name without a folder gives "." as the base, so the private folder is made in the working
    // directory.
    EXPECT_TRUE(InPrivateFolder(paths[2], ".", "VLM"));
    EXPECT_TRUE(InPrivateTempFolder(paths[3], "VLM"));
    // An export that fails without a word leaves no reason to name.
    EXPECT_EQ(log.lines.back(), kNotSaved + std::string("every way of writing it failed. model.fbx"));
    // The user's own "VLM" is neither passed off as the output nor removed.
    EXPECT_EQ(out.Names(), std::vector<std::string>{"VLM"});
    EXPECT_EQ(ReadAll(out.Path("VLM")), "stale");
}

TEST_F(FbxSave, TargetsThatCannotTakeAFile)
{
    struct Case {
        const char* name;
        std::string target;
        // The folder case expects 0, as "Is a directory" comes without the SDK's line. The missing
        // folder expects 1: phase 1 cannot open its file, while phases 2 and 4 write in the
        // temporary folder.
        int initializeFailures; // phases whose writer cannot open its file
        std::string reason;     // the first line that says why
        std::string lastReason; // the start of the reasons the last line names
    };
    // The inner folder lets the last check see that "taken" was neither emptied nor replaced.
    fs::create_directories(out.Path("taken/inside"));
    const Case cases[] = {
        {"a folder at the final name", out.Path("taken"), 0,
         "[Error] Cannot write " + out.Path("taken") + ": Is a directory", "Is a directory"},
        {"a missing folder", out.Path("missing/model.fbx"), 1,
         "[Error] Cannot write " + out.Path("missing/model.fbx") + ": No such file or directory",
         "No such file or directory. "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.lines.clear();
        EXPECT_FALSE(SaveFbxScene(scene, c.target.c_str(), StringW()));
        EXPECT_EQ(LinesStartingWith("Call to KFbxExporter::Initialize() failed.").size(),
                  static_cast<std::size_t>(c.initializeFailures));
        const std::vector<std::string> errors = LinesStartingWith("[Error] ");
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(errors.front(), c.reason);
        // The line must start with the reason and end with the target; further reasons may stand
        // between them.
        EXPECT_EQ(log.lines.back().rfind(kNotSaved + c.lastReason, 0), 0u) << log.lines.back();
        EXPECT_EQ(log.lines.back().substr(log.lines.back().size() - c.target.size()), c.target);
        // The missing folder must not have been created either.
        EXPECT_EQ(out.Names(), std::vector<std::string>{"taken"});
        EXPECT_TRUE(temp->Names().empty());
    }
    EXPECT_TRUE(fs::is_directory(out.Path("taken/inside")));
}

TEST_F(FbxSave, AnEmptyNameWritesNothing)
{
    // Reports success, so a save that reached it could not pass as a refusal unnoticed.
    const auto fake = [&](FbxScene*, const char* fileName, const StringW&) {
        paths.push_back(fileName);
        return true;
    };
    EXPECT_FALSE(SaveFbxSceneWith(scene, "", StringW(), fake));
    EXPECT_FALSE(SaveFbxSceneWith(scene, nullptr, StringW(), fake));
    EXPECT_TRUE(paths.empty());
    // One line for each call, and no phase warning, since those start with "[" as well.
    EXPECT_EQ(LinesStartingWith("["), std::vector<std::string>(2, kInvalidName));
}

TEST_F(FbxSave, ANameThatIsNotUtf8IsWrittenUnderItsOwnBytes)
{
    // The name as a Shift-JIS archive leaves it; the log shows U+FFFD.
    const std::string target = out.Path("m\x83\x82.fbx");
    EXPECT_TRUE(SaveFbxScene(scene, target.c_str(), StringW()));
    EXPECT_EQ(out.Names(), std::vector<std::string>{"m\x83\x82.fbx"});
    FbxDocument doc;
    EXPECT_EQ(ReadFbxFile(target, doc), "");
}

} // namespace
} // namespace VELMORA
