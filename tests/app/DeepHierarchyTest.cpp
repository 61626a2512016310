#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/Entry.h"
#include "model/TempFolder.h"
#include "support/LogCapture.h"
#include "support/PmxBuilder.h"

namespace VELMORA {
namespace {

// A bone chain as deep as a PMD allows, an IK chain nearly as long and a
// display frame of every bone go through the whole conversion. Every walk
// over them must be a loop: one stack frame per level would overflow the
// stack (the sanitizer build reports it as such). Without a motion and with
// IK off: posing such a chain costs time with the square of its depth (each
// bone's change counters are summed over its ancestors), and the rest pose
// would solve the IK chain at load.
TEST(Entry, AChainAsDeepAsAPmdAllowsIsConverted)
{
    TempFolder dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string model = dir.path + "/chain.pmx";
    ASSERT_TRUE(PmxBuilder::Chain(65535, 64000).WriteFile(model));

    const std::string conf = dir.path + "/ik-off.xml";
    {
        std::ofstream out(conf);
        out << "<VELMORAConfig><globalSettings><enableIK>0</enableIK></globalSettings></VELMORAConfig>";
    }

    std::string program = "velmora";
    std::string modelArgument = model;
    std::string confOption = "-conf";
    std::string confArgument = conf;
    char* argv[] = {program.data(), modelArgument.data(), confOption.data(), confArgument.data(), nullptr};
    LogCapture log;
    EXPECT_EQ(RunMain(4, argv), 0);
    EXPECT_TRUE(log.Contains("End of export."));
    for (const char* output : {"/chain.fbx", "/chain.xml", "/chain.model.bytes", "/chain.extra.bytes"})
        EXPECT_TRUE(std::filesystem::is_regular_file(dir.path + output)) << output;
}

} // namespace
} // namespace VELMORA
