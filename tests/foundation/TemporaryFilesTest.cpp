/*
 * Checks the list of temporary paths that is cleaned up on request or when a signal ends the
 * process. Each test works in its own fresh directory, which TearDown deletes with whatever is
 * left in it. The signal test forks, so that the child dies while the parent inspects the exit
 * status and the disk.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "foundation/TemporaryFiles.h"

namespace VELMORA {
namespace {

bool Exists(const std::string& path)
{
    // lstat does not follow links, so a dangling symbolic link still counts as existing.
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

class TemporaryFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/velmora-tmp-XXXXXX";
        // mkdtemp replaces the X characters in place, so pattern holds the real path only after
        // this call.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + root + "'").c_str()); }

    std::string Touch(const std::string& leaf)
    {
        const std::string path = root + "/" + leaf;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0666);
        EXPECT_GE(fd, 0);
        ::close(fd);
        return path;
    }

    std::string root;
};

TEST_F(TemporaryFiles, OnlyListedPathsAreRemovedFilesBeforeFolders)
{
    const std::string folder = root + "/private";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const std::string inside = Touch("private/VLM");
    const std::string partial = Touch(".1-0.fbx.tmp");
    const std::string users = Touch("model.fbx");
    const std::string done = Touch("renamed.tmp");

    // The folder is listed before the file in it, as the save does.
    TemporaryPathListing listedFolder(folder.c_str());
    TemporaryPathListing listedInside(inside.c_str());
    TemporaryPathListing listedPartial(partial.c_str());
    {
        // Leaving this scope ends the listing, so the file must survive the removal below despite
        // its .tmp name.
        TemporaryPathListing finished(done.c_str());
    }
    RemoveListedTemporaryPaths();

    EXPECT_FALSE(Exists(inside));
    EXPECT_FALSE(Exists(folder));
    EXPECT_FALSE(Exists(partial));
    EXPECT_TRUE(Exists(users));
    EXPECT_TRUE(Exists(done));
}

TEST_F(TemporaryFiles, AnInterruptedProcessRemovesItsTemporaryFiles)
{
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        const std::string partial = Touch(".partial.fbx.tmp");
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Installed in the child only, which leaves the signal handling of the test process
            // unchanged.
            InstallTemporaryFileCleanup();
            ListTemporaryPath(partial.c_str());
            raise(signal);
            // Reached only if the signal did not end the child; WIFSIGNALED is then false and the
            // test fails.
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), signal);
        EXPECT_FALSE(Exists(partial));
    }
}

TEST_F(TemporaryFiles, PathsThatDoNotFitAreNotListed)
{
    EXPECT_EQ(ListTemporaryPath(nullptr), -1);
    EXPECT_EQ(ListTemporaryPath(""), -1);
    EXPECT_EQ(ListTemporaryPath(std::string(5000, 'a').c_str()), -1);
    // The -1 of a refused listing can be passed back without a check.
    UnlistTemporaryPath(-1);
}

} // namespace
} // namespace VELMORA
