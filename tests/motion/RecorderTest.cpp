/*
 * The tests here feed bone transforms to a BoneRecorder and read back its tracks: Euler angles in
 * degrees, scaled translations and one array of keep flags per channel. Init must come first, then
 * MakeTracks runs BeginTracks, AppendFrames and FinishTracks in that order, and only then are the
 * results read. UnwrapEuler is also called directly, with the previous frame's angles in radians.
 * The last test checks how MotionRecorder sets up its recorders from a model and a configuration.
 */
#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "config/XMLConfig.h"
#include "model/records/MMDBone.h"
#include "model/records/MMDModel.h"
#include "motion/BoneRecorder.h"
#include "motion/MotionRecorder.h"
#include "motion/UnwrapEuler.h"

namespace VELMORA {
namespace {

constexpr f32 kDegrees = 3.14159265358979f / 180.0f;

btTransform Rotated(const btVector3& axis, f32 degrees, const btVector3& origin = btVector3(0, 0, 0))
{
    btMatrix3x3 basis;
    // Bullet takes the angle in radians, hence the factor; axis is expected to have unit length.
    basis.setRotation(btQuaternion(axis, degrees * kDegrees));
    return btTransform(basis, origin);
}

// The tracks of `frames`, taken in one run.
void MakeTracks(BoneRecorder& recorder, const std::vector<btTransform>& frames, bool reduce, bool zxy)
{
    const u32 n = static_cast<u32>(frames.size());
    // A failed ASSERT returns from this helper only, so the calling test goes on and its own count
    // checks report the missing tracks.
    ASSERT_TRUE(recorder.BeginTracks(n, reduce, zxy));
    recorder.AppendFrames(frames.data(), n);
    recorder.FinishTracks();
}

// Turns the flags into a list of frame indices, so {1, 0, 0, 0, 1} becomes {0, 4} and a mismatch
// prints readable frame numbers.
std::vector<u32> Kept(const Array<u8>& flags)
{
    std::vector<u32> out;
    for (u32 i = 0; i < flags.Count(); ++i)
        if (flags[i])
            out.push_back(i);
    return out;
}

TEST(BoneRecorder, UnwrapsRotationAcrossTheSeam)
{
    struct Case {
        const char* name;
        bool zxy;
        btVector3 axis;
        // Index of the angle that carries the whole turn; the axis of each case matches it.
        int component;
    };
    const Case cases[] = {
        {"XYZ about z", false, btVector3(0, 0, 1), 2},
        {"ZXY about z", true, btVector3(0, 0, 1), 2},
        {"XYZ about x", false, btVector3(1, 0, 0), 0},
        {"ZXY about y", true, btVector3(0, 1, 0), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BoneRecorder recorder;
        recorder.Init(1.0f, 0.002f, 0.003f, 0.02f, 0.03f);
        MakeTracks(recorder, {Rotated(c.axis, 170), Rotated(c.axis, 179), Rotated(c.axis, -179), Rotated(c.axis, -170)},
                   false, c.zxy);
        // The step from 179 to -179 is -358 degrees as a raw difference. Adding one turn gives
        // 181, and the last frame follows the same way: -170 + 360 = 190.
        const f32 expected[] = {170, 179, 181, 190};
        ASSERT_EQ(recorder.angles.Count(), 4u);
        for (u32 i = 0; i < 4; ++i)
            EXPECT_NEAR(recorder.angles[i][c.component], expected[i], 1e-3) << "frame " << i;
    }
}

TEST(BoneRecorder, FollowsWholeTurnsAndLeavesLargeJumps)
{
    // Frames stepping 100 degrees about z: every jump lies between a quarter
    // and three quarters of a turn, so nothing is unwrapped.
    const btVector3 z(0, 0, 1);
    // From 10 to 110 is a jump of 100 degrees, just past the quarter turn, so the result must stay
    // 110.
    const btVector3 previous(0, 0, 10.0f * kDegrees);
    EXPECT_NEAR(UnwrapEuler(false, Rotated(z, 110).getBasis(), previous).z() / kDegrees, 110, 1e-3);
    // Two turns and a bit away: brought back within 5 pi / 8.
    const btVector3 spun(0, 0, 725.0f * kDegrees);
    // The matrix only says 8 degrees; two whole turns added give 728, which is 3 degrees from the
    // previous 725.
    EXPECT_NEAR(UnwrapEuler(false, Rotated(z, 8).getBasis(), spun).z() / kDegrees, 728, 1e-2);
    // Same angle as before: the decomposition's own value.
    EXPECT_NEAR(UnwrapEuler(false, Rotated(z, 30).getBasis(), btVector3(0, 0, 30.0f * kDegrees)).z() / kDegrees, 30,
                1e-3);
    // A NaN previous angle does not hang the walk.
    const f32 nan = std::nanf("");
    // At 1e30 an f32 is far too coarse to register a step of 2 pi, so a walk towards such a value
    // could go on forever. Only x has a checked value, for y and z it is enough that the call
    // returns.
    const btVector3 odd = UnwrapEuler(false, Rotated(z, 30).getBasis(), btVector3(nan, 1e30f, -1e30f));
    EXPECT_NEAR(odd.x(), 0.0f, 1e-6);
}

// At 90 degrees about x, the y and z turns of the ZXY order share one axis and their split is
// arbitrary. With no earlier frame to follow, z must be exactly zero.
TEST(BoneRecorder, GimbalFirstFrameInZXYHasNoZ)
{
    BoneRecorder recorder;
    recorder.Init(1.0f, 0.002f, 0.003f, 0.02f, 0.03f);
    MakeTracks(recorder, {Rotated(btVector3(1, 0, 0), 90)}, true, true);
    ASSERT_EQ(recorder.angles.Count(), 1u);
    // Either sign of x is accepted. The sine is flat near 90 degrees, where an error of 1e-7
    // already amounts to about 0.03 degrees, hence the wide tolerance.
    EXPECT_NEAR(std::fabs(recorder.angles[0].x()), 90.0f, 0.05);
    EXPECT_EQ(recorder.angles[0].z(), 0.0f);
}

TEST(BoneRecorder, ScalesTranslationsAndKeepsEveryKeyWithoutReduction)
{
    BoneRecorder recorder;
    recorder.Init(0.5f, 0.002f, 0.003f, 0.02f, 0.03f);
    std::vector<btTransform> frames;
    for (int i = 0; i < 5; ++i)
        frames.push_back(Rotated(btVector3(0, 1, 0), 0, btVector3(2.0f, 4.0f * static_cast<f32>(i), -6.0f)));
    MakeTracks(recorder, frames, false, false);
    ASSERT_EQ(recorder.translations.Count(), 5u);
    // Frame 3 holds (2, 12, -6), and the scale 0.5 makes it (1, 6, -3). Halving is exact in
    // floating point, so equality can be tested without a tolerance.
    EXPECT_EQ(recorder.translations[3].x(), 1.0f);
    EXPECT_EQ(recorder.translations[3].y(), 6.0f);
    EXPECT_EQ(recorder.translations[3].z(), -3.0f);
    EXPECT_EQ(recorder.translations[3].w(), 0.0f);
    for (const Array<u8>& flags : recorder.keep)
        EXPECT_EQ(Kept(flags), (std::vector<u32>{0, 1, 2, 3, 4}));

    // With reduction the straight y channel and the constant ones keep their ends.
    BoneRecorder reduced;
    // The same frames give y the values 0, 2, 4, 6, 8, which the two end keys reproduce exactly.
    // Constant channels also keep both ends, not just the first key.
    reduced.Init(0.5f, 0.002f, 0.003f, 0.02f, 0.03f);
    MakeTracks(reduced, frames, true, false);
    for (const Array<u8>& flags : reduced.keep)
        EXPECT_EQ(Kept(flags), (std::vector<u32>{0, 4}));
}

// A single frame is the first and the last key at once, so reduction must neither drop it nor
// count it twice.
TEST(BoneRecorder, OneFrameKeepsItsKeyEitherWay)
{
    for (bool reduce : {false, true}) {
        BoneRecorder recorder;
        recorder.Init(1.0f, 0.002f, 0.003f, 0.02f, 0.03f);
        MakeTracks(recorder, {Rotated(btVector3(1, 0, 0), 30, btVector3(1, 2, 3))}, reduce, false);
        for (const Array<u8>& flags : recorder.keep)
            EXPECT_EQ(Kept(flags), (std::vector<u32>{0}));
    }
}

struct RecorderModel {
    RecorderModel(u32 boneCount, bool withRoot) : model(std::make_shared<MMDModel>())
    {
        config.globalSettings.Validate();
        config.bulletPhysics.Validate();
        // Set after Validate so that the recorder sees exactly 2, which the test later expects as
        // the root recorder's scale.
        config.globalSettings.vertexScale = 2.0;
        if (withRoot)
            model->SetRootBone(std::make_shared<MMDBone>(model.get()));
        // The root bone is not part of this array, so boneCount alone decides how many bone
        // recorders are expected.
        for (u32 i = 0; i < boneCount; ++i) {
            auto bone = std::make_shared<MMDBone>(model.get());
            bone->index = static_cast<i32>(i);
            model->bones.PushBack(bone);
        }
    }

    XMLConfig config;
    std::shared_ptr<MMDModel> model;
};

TEST(MotionRecorder, MakesOneRecorderPerBoneOnlyWithARootBone)
{
    RecorderModel without(3, false);
    MotionRecorder recorder;
    recorder.Init(without.config, without.model);
    EXPECT_FALSE(recorder.root);
    EXPECT_EQ(recorder.bones.Count(), 0u);

    RecorderModel with(3, true);
    // The recorder that was left empty above is reused, so this also checks that a second Init
    // with a root bone fills it.
    recorder.Init(with.config, with.model);
    ASSERT_TRUE(recorder.root);
    EXPECT_EQ(recorder.bones.Count(), 3u);
    // The test sets neither the rotation order nor the epsilon, so these two lines pin default
    // values.
    EXPECT_EQ(recorder.rotationOrderToZXY, 1);
    EXPECT_EQ(recorder.root->scale, 2.0f);
    EXPECT_EQ(recorder.root->rotationEpsilon2, 0.03f);
    // With three bones the valid indices are 0 to 2; the first index past the end and a negative
    // one must both yield no track.
    EXPECT_TRUE(recorder.GetTrack(2));
    EXPECT_FALSE(recorder.GetTrack(3));
    EXPECT_FALSE(recorder.GetTrack(-1));
}

} // namespace
} // namespace VELMORA
