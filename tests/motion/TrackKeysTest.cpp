// How a track's keep flags become curve keys: the three curves of a
// translation or rotation share their key times, each key holding the
// recorded value of its frame.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fbx/Fbx.h"
#include "motion/BoneRecorder.h"
#include "motion/TrackKeys.h"

namespace VELMORA {
namespace {

constexpr i64 kTicksPerFrame = FbxTime::kTicksPerSecond / 30;

// Translation (f, 10 + f, 20 + f) and angles (100 + f, 110 + f, 120 + f) at
// frame f, so that every key's value names its channel and frame. `keep`
// gives each channel's flags as a string of '0' and '1', one per frame.
void FillTrack(BoneRecorder& track, const std::vector<std::string>& keep)
{
    const u32 n = static_cast<u32>(keep[0].size());
    ASSERT_TRUE(track.translations.Resize(n));
    ASSERT_TRUE(track.angles.Resize(n));
    for (u32 f = 0; f < n; ++f) {
        track.translations[f] = btVector3(f, 10.0f + f, 20.0f + f);
        track.angles[f] = btVector3(100.0f + f, 110.0f + f, 120.0f + f);
    }
    for (u32 c = 0; c < BoneRecorder::kChannelCount; ++c) {
        ASSERT_TRUE(track.keep[c].Resize(n));
        for (u32 f = 0; f < n; ++f)
            track.keep[c][f] = keep[c][f] == '1';
    }
}

struct Curves {
    FbxAnimCurve* curve[BoneRecorder::kChannelCount] = {};

    explicit Curves(FbxScene* scene)
    {
        for (FbxAnimCurve*& c : curve)
            c = FbxAnimCurve::Create(scene, "");
    }
};

TEST(WriteTrackKeys, CurvesOfANodeShareTheUnionOfTheirKeptFrames)
{
    struct Case {
        const char* name;
        // translation x, y, z, rotation x, y, z
        std::vector<std::string> keep;
        std::vector<i64> translationFrames;
        std::vector<i64> rotationFrames;
    };
    const Case cases[] = {
        {"every channel on the same frames",
         {"10011", "10011", "10011", "11001", "11001", "11001"},
         {0, 3, 4},
         {0, 1, 4}},
        {"one channel's key is every curve's",
         {"100001", "101001", "100101", "100001", "110001", "100011"},
         {0, 2, 3, 5},
         {0, 1, 4, 5}},
        {"a frame kept by nothing gets no key", {"0100", "0000", "0001", "0000", "0000", "0000"}, {1, 3}, {}},
        {"one frame", {"1", "1", "1", "1", "1", "1"}, {0}, {0}},
    };
    FbxManager* manager = FbxManager::Create();
    FbxScene* scene = FbxScene::Create(manager, "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BoneRecorder track;
        FillTrack(track, c.keep);
        const u32 n = static_cast<u32>(c.keep[0].size());
        Curves whole(scene);
        WriteTrackKeys(whole.curve, track, 0, n);
        // Written frame by frame, as the streamed bake does in runs.
        Curves pieces(scene);
        for (u32 f = 0; f < n; ++f)
            WriteTrackKeys(pieces.curve, track, f, f + 1);

        for (u32 channel = 0; channel < BoneRecorder::kChannelCount; ++channel) {
            SCOPED_TRACE(testing::Message() << "channel " << channel);
            const bool translation = channel < BoneRecorder::kRotationX;
            const std::vector<i64>& frames = translation ? c.translationFrames : c.rotationFrames;
            const u32 axis = channel % 3;
            std::vector<i64> times;
            std::vector<float> values;
            for (const i64 f : frames) {
                times.push_back(f * kTicksPerFrame);
                values.push_back((translation ? 0.0f : 100.0f) + 10.0f * axis + f);
            }
            EXPECT_EQ(whole.curve[channel]->KeyTimes(), times);
            EXPECT_EQ(whole.curve[channel]->KeyValues(), values);
            EXPECT_EQ(whole.curve[channel]->KeyInterpolations(),
                      std::vector<FbxAnimCurveDef::EInterpolationType>(frames.size(),
                                                                       FbxAnimCurveDef::eInterpolationLinear));
            EXPECT_EQ(pieces.curve[channel]->KeyTimes(), times);
            EXPECT_EQ(pieces.curve[channel]->KeyValues(), values);
        }
    }
    manager->Destroy();
}

// A node without one of its curves still keys the other two on the union.
TEST(WriteTrackKeys, AMissingCurveGetsNoKeysAndTheOthersStillShareTimes)
{
    FbxManager* manager = FbxManager::Create();
    FbxScene* scene = FbxScene::Create(manager, "");
    BoneRecorder track;
    FillTrack(track, {"1001", "0101", "1001", "1001", "1001", "1011"});
    Curves curves(scene);
    curves.curve[BoneRecorder::kTranslationY] = nullptr;
    WriteTrackKeys(curves.curve, track, 0, 4);
    const std::vector<i64> translation = {0, kTicksPerFrame, 3 * kTicksPerFrame};
    EXPECT_EQ(curves.curve[BoneRecorder::kTranslationX]->KeyTimes(), translation);
    EXPECT_EQ(curves.curve[BoneRecorder::kTranslationZ]->KeyTimes(), translation);
    const std::vector<i64> rotation = {0, 2 * kTicksPerFrame, 3 * kTicksPerFrame};
    for (u32 c = BoneRecorder::kRotationX; c < BoneRecorder::kChannelCount; ++c)
        EXPECT_EQ(curves.curve[c]->KeyTimes(), rotation);
    manager->Destroy();
}

} // namespace
} // namespace VELMORA
