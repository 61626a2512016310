#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "app/Entry.h"
#include "support/ScratchFolder.h"
#include "support/LogCapture.h"
#include "support/PmxBuilder.h"

namespace VELMORA {
namespace {

// A bone chain as deep as a PMD allows, an IK chain nearly as long and a
// display frame of every bone go through the whole conversion, IK on: the
// rest pose at load solves the chain. Every walk over them must be a loop:
// one stack frame per level would overflow the stack (the sanitizer build
// reports it as such). Posing must cost about the same per bone however deep
// the chain, and the solver turns only the links nearest the target, saying
// so once. No motion: baking 65,535 animated bones is the bake's own cost.
TEST(Entry, AChainAsDeepAsAPmdAllowsIsConverted)
{
    ScratchFolder dir;
    ASSERT_TRUE(dir.Ok());
    const std::string model = dir.Path("chain.pmx");
    ASSERT_TRUE(PmxBuilder::Chain(65535, 64000).WriteFile(model));

    std::string program = "velmora";
    std::string modelArgument = model;
    char* argv[] = {program.data(), modelArgument.data(), nullptr};
    LogCapture log;
    EXPECT_EQ(RunMain(2, argv), 0);
    EXPECT_TRUE(log.Contains("End of export."));
    const std::string cut = "Warning: IK chain of Bone(ik) has 64000 links; only the 255 nearest its target are solved.";
    EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), cut), 1);
    for (const char* output : {"/chain.fbx", "/chain.xml", "/chain.model.bytes", "/chain.extra.bytes"})
        EXPECT_TRUE(std::filesystem::is_regular_file(dir.Root() + output)) << output;
}

} // namespace
} // namespace VELMORA
