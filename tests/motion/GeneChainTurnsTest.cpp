#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "model/physics/PhysicsInputs.h"
#include "motion/ChainTurns.h"

namespace VELMORA {
namespace {

constexpr f64 kDegree = 0.017453292519943295;

std::string GenePath(const std::string& relative) { return std::string(VELMORA_TESTDATA_DIR) + "/gene/" + relative; }

bool GenePresent()
{
    for (const char* motion : {"02_laugh", "26_mortifying", "stand"})
        if (!std::filesystem::exists(GenePath(std::string("motion/") + motion + ".vmd")))
            return false;
    return std::filesystem::exists(GenePath("Gene_light.pmx"));
}

// How far a link's head may be from where its parent puts it: the bone
// alignment's allowance in model units, and 0.1 more.
f64 GapAllowed(const ChainTurnRun& run)
{
    const MMDModel& model = *run.model;
    return model.physicsSettings.rigidBodyPostBoneAlignmentLimitLength *
               ExportUnitFactor(model.settings.vertexScale, model.settings.importScale) +
           0.1;
}

class GeneChains : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!GenePresent())
            GTEST_SKIP() << "test data not present";
    }
};

// The thin end of Gene's ahoge (bodies of 0.05 to 0.32 under heavier ones,
// joints of about 30 degrees a side) under 02_laugh: the keys at which its
// three bones turn more than 45 degrees from rest, per warm-up length.
TEST_F(GeneChains, LightStrandEndStaysNearItsJointLimits)
{
    const std::vector<std::string> tip = {"アホ毛C_IF", "アホ毛C_IG", "アホ毛C_IH"};
    std::vector<u32> beyond;
    f64 largest = 0;
    for (i32 warmUp = 1; warmUp <= 6; ++warmUp) {
        ChainTurnRun run;
        ASSERT_TRUE(run.Load(GenePath("Gene_light.pmx"), GenePath("motion/02_laugh.vmd"), warmUp));
        const std::vector<ChainLink> links = FindChainLinks(*run.model);
        const std::vector<ChainTurnCount> counts = run.Bake(links, 45 * kDegree);
        u32 keys = 0, found = 0;
        for (std::size_t i = 0; i < links.size(); ++i) {
            EXPECT_LE(counts[i].largestGap, GapAllowed(run)) << links[i].name << ", warm-up " << warmUp;
            for (const std::string& name : tip) {
                if (links[i].name != name)
                    continue;
                ++found;
                keys += counts[i].beyondAngle;
                largest = std::max(largest, counts[i].largest);
            }
        }
        ASSERT_EQ(found, tip.size());
        beyond.push_back(keys);
    }
    std::printf("Gene, 02_laugh: keys of the ahoge end beyond 45 degrees for warm-ups of 1 to 6 s:");
    for (u32 keys : beyond)
        std::printf(" %u", keys);
    std::printf("; median %.1f; largest turn %.1f degrees\n", Median(beyond), largest / kDegree);
    EXPECT_LE(Median(beyond), 3.0);
}

// Under calm motions no light link (lighter than the body it hangs from)
// goes past 1.5 times its joint's limit at more than 1% of its keys, and
// every link stays on its parent.
TEST_F(GeneChains, LightLinksKeepToTheirJointsUnderCalmMotions)
{
    for (const char* motion : {"26_mortifying", "stand"}) {
        ChainTurnRun run;
        ASSERT_TRUE(run.Load(GenePath("Gene_light.pmx"), GenePath(std::string("motion/") + motion + ".vmd"), 3));
        const std::vector<ChainLink> links = FindChainLinks(*run.model);
        const std::vector<ChainTurnCount> counts = run.Bake(links, 45 * kDegree);
        u32 light = 0;
        for (std::size_t i = 0; i < links.size(); ++i) {
            const ChainTurnCount& c = counts[i];
            EXPECT_LE(c.largestGap, GapAllowed(run)) << motion << ": " << links[i].name;
            if (!links[i].Light())
                continue;
            ++light;
            EXPECT_LE(c.beyondLimit * 100, c.keys)
                << motion << ": " << links[i].name << " turned up to " << c.largest / kDegree << " degrees against "
                << links[i].jointLimit / kDegree;
        }
        EXPECT_GT(light, 10u) << motion;
    }
}

} // namespace
} // namespace VELMORA
