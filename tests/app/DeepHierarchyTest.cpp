#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/Entry.h"
#include "model/TempFolder.h"
#include "support/LogCapture.h"
#include "support/PmxBuilder.h"
#include "support/VmdBuilder.h"

namespace VELMORA {
namespace {

// A bone chain as deep as a PMD allows, an IK chain nearly as long and a
// display frame of every bone go through the whole conversion. Every walk
// over them must be a loop: one stack frame per level would overflow the
// stack (the sanitizer build reports it as such).
TEST(Entry, AChainAsDeepAsAPmdAllowsIsConverted)
{
    TempFolder dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string model = dir.path + "/chain.pmx";
    ASSERT_TRUE(PmxBuilder::Chain(65535, 64000).WriteFile(model));
    VmdBuilder motion;
    motion.bones.push_back({"b", 0, {0, 0, 0}, {0, 0, 0.38268343f, 0.92387953f}});
    motion.bones.push_back({"ik", 10, {1, 2, 0}, {0, 0, 0, 1}});
    const std::string motionPath = dir.path + "/a.vmd";
    ASSERT_TRUE(motion.WriteFile(motionPath));

    std::string program = "velmora";
    std::string modelArgument = model;
    std::string motionArgument = motionPath;
    char* argv[] = {program.data(), modelArgument.data(), motionArgument.data(), nullptr};
    LogCapture log;
    EXPECT_EQ(RunMain(3, argv), 0);
    EXPECT_TRUE(log.Contains("End of export."));
    for (const char* output : {"/chain.fbx", "/chain.xml", "/chain.model.bytes", "/chain.extra.bytes", "/a.anim.bytes"})
        EXPECT_TRUE(std::filesystem::is_regular_file(dir.path + output)) << output;
}

} // namespace
} // namespace VELMORA
