/*
 * Checks how VMD key frames become bone samples, morph weights and IK switch states at a time t.
 * Small builders make keys from four curve bytes. Setting those bytes marks each channel as linear
 * or gives it a 65-entry table, and evaluation finds the keys around t and blends them by the
 * later key's curve. IK switches are not blended: frames are folded in order, so a fold has to
 * start from the first frame and merge each later one in turn. Expected values come from
 * hand-solved curves or from a slower reference, and many comparisons are bit for bit.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>

#include "motion/IKSwitchState.h"
#include "motion/MotionTestSupport.h"

namespace VELMORA {
namespace {

// Curve bytes of all four bone channels set to (x1, y1, x2, y2).
std::array<u8, 16> Curves(u8 x1, u8 y1, u8 x2, u8 y2)
{
    // The bytes are grouped by coordinate, not by channel: c picks the channel, and offsets 0, 4,
    // 8 and 12 pick x1, y1, x2 and y2. Channel 3 therefore uses bytes 3, 7, 11 and 15.
    std::array<u8, 16> b{};
    for (int c = 0; c < 4; ++c) {
        b[c] = x1;
        b[c + 4] = y1;
        b[c + 8] = x2;
        b[c + 12] = y2;
    }
    return b;
}

// Position y is the negative of x, so a test can tell the two channels apart. The rotation keeps
// its default. The curves shape the stretch that ends at this key, not the one that starts here.
VMDBoneKeyFrame Key(u32 frame, f32 x, const std::array<u8, 16>& curves, u8 physicsOff = 0)
{
    VMDBoneKeyFrame key;
    key.frame = frame;
    key.position[0] = x;
    key.position[1] = -x;
    key.physicsOff = physicsOff;
    SetBoneInterpolationTable(key, curves.data());
    return key;
}

TEST(CurveTable, LinesAndTables)
{
    // A channel is linear when both control points lie on the diagonal, x1 = y1 and x2 = y2. The
    // pair (64, 0), (64, 127) is symmetric but off the diagonal, so it needs a table.
    const struct {
        u8 x1, y1, x2, y2;
        bool linear;
    } cases[] = {
        {20, 20, 107, 107, true},
        {0, 0, 127, 127, true},
        {200, 200, 255, 255, true}, // compared as raw bytes
        {127, 0, 0, 127, false},
        {64, 0, 64, 127, false},
    };
    for (const auto& c : cases) {
        VMDBoneKeyFrame key;
        const std::array<u8, 16> bytes = Curves(c.x1, c.y1, c.x2, c.y2);
        SetBoneInterpolationTable(key, bytes.data());
        // The size is 65 for linear keys too: 64 equal steps in x with both ends included.
        EXPECT_EQ(key.tableSize, 65u);
        // One bit per channel. All four channels got the same bytes, so the mask is either full or
        // empty.
        EXPECT_EQ(key.linearMask, c.linear ? 0xFu : 0u);
        // A linear channel gets no table, so code that evaluates a key has to look at the mask
        // before it reads one.
        EXPECT_EQ(key.tables[kChannelRotation].Valid(), !c.linear);
    }
    const VMDCurveTable symmetric = MakeCurveTable(127, 0, 0, 127);
    // Entry k is the curve's height at x = k/64. Entry 32 is therefore the middle, which this
    // curve crosses at exactly one half by symmetry.
    EXPECT_NEAR(symmetric.Entry(32), 0.5f, 1e-6);
    // Hand-computed: X(u) = 4u^3 - 6u^2 + 3u = 0.25 at u = 0.5 - 0.0625^(1/3),
    // where Y(u) = -2u^3 + 3u^2 = 0.029725.
    EXPECT_NEAR(symmetric.Entry(16), 0.029725f, 1e-5);
    // The mirror curve: X(u) = -2u^3 + 3u^2, Y(u) = 4u^3 - 6u^2 + 3u.
    EXPECT_NEAR(MakeCurveTable(0, 127, 127, 0).Entry(16), 0.47906f, 1e-4);
}

TEST(CurveTable, EveryCurveEndsWithFiniteEntries)
{
    // Bytes of 128 and more read as negative controls, which can fold the
    // curve back on itself; x1 = x2 and flat ends are degenerate too.
    for (u32 x1 = 0; x1 < 256; x1 += 17) {
        for (u32 x2 = 0; x2 < 256; x2 += 15) {
            // With 255 - y as the second height, each pair has one byte below 128 and one from 128
            // up, so the heights mix positive and negative controls.
            for (u8 y : {u8(0), u8(127), u8(128), u8(255)}) {
                const VMDCurveTable table = MakeCurveTable(static_cast<u8>(x1), y, static_cast<u8>(x2), 255 - y);
                // The ends are compared exactly, because a blend that reaches a key must give that
                // key's pose and not something near it.
                EXPECT_EQ(table.Entry(0), 0.0f);
                EXPECT_EQ(table.Entry(64), 1.0f);
                for (u32 k = 0; k < 65; ++k)
                    ASSERT_TRUE(std::isfinite(table.Entry(k))) << x1 << " " << x2 << " " << k;
            }
        }
    }
    for (u8 x : {u8(128), u8(255), u8(129)}) {
        // Equal negative controls go straight to the solver here. Only a finite result is
        // required, since the table builder depends on that even where the curve folds.
        const f32 u = SolveCurveParameter(CurveControl(x), CurveControl(x), 0.3f);
        EXPECT_TRUE(std::isfinite(u));
    }
}

TEST(CurveTable, SolvedParametersMeetTheirTolerance)
{
    // These controls stay within 0 to 127, where X(u) never runs backwards, so each x can be
    // solved for.
    for (const auto& [x1, x2] : std::vector<std::pair<u8, u8>>{{20, 107}, {64, 64}, {127, 0}, {0, 127}, {100, 10}}) {
        const f32 c1 = CurveControl(x1), c2 = CurveControl(x2);
        for (int k = 0; k < 64; ++k) {
            const f32 x = static_cast<f32>(k) / 64.0f;
            const f32 u = SolveCurveParameter(c1, c2, x);
            // The solution is put back into the curve instead of being compared with a known u.
            // For (127, 0) the slope of X is 12u^2 - 12u + 3, which is zero at u = 0.5, so u is
            // poorly determined there while X(u) is not.
            EXPECT_LT(std::fabs(CurveValue(c1, c2, u) - x), 1e-4f) << int(x1) << " " << int(x2) << " " << k;
        }
    }
}

TEST(BoneEvaluation, BeforeBetweenAndAfterKeys)
{
    Array<VMDBoneKeyFrame> linear;
    linear.PushBack(Key(0, 0, Curves(20, 20, 107, 107), 1));
    linear.PushBack(Key(10, 10, Curves(20, 20, 107, 107)));
    Array<VMDBoneKeyFrame> eased;
    eased.PushBack(Key(0, 0, Curves(20, 20, 107, 107)));
    // Only the later key is eased, so the results show whose curve counts: at t = 2.5 its curve
    // gives 10 * 0.029725 = 0.29725, where the first key's line would give 2.5.
    eased.PushBack(Key(10, 10, Curves(127, 0, 0, 127)));
    const struct {
        const Array<VMDBoneKeyFrame>* keys;
        f64 t;
        f32 x;
        u8 physicsOff;
    } cases[] = {
        {&linear, -5, 0, 1},    // before the first key: the first key, its physics-off mark included
        {&linear, 0, 0, 1},
        {&linear, 2.5, 2.5f, 1}, // the earlier key's mark holds between keys
        {&linear, 5, 5, 1},
        {&linear, 7.25, 7.25f, 1},
        {&linear, 10, 10, 0},
        {&linear, 11, 10, 0},    // after the last key
        {&eased, 2.5, 0.29725f, 0},
        {&eased, 5, 5, 0},
        {&eased, 7.5, 9.70275f, 0},
        {&eased, 1.3, 0.066514f, 0}, // 64 s = 8.32: entries 8 and 9 blended (the exact curve gives 0.066219)
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        VMDBoneSample sample;
        ASSERT_TRUE(VMDBoneMotion::Evaluate(*c.keys, c.t, sample));
        EXPECT_NEAR(sample.position[0], c.x, 2e-4);
        EXPECT_NEAR(sample.position[1], -c.x, 2e-4);
        // The fourth component takes no part in the position and has to stay zero through the
        // blend.
        EXPECT_EQ(sample.position[3], 0.0f);
        EXPECT_EQ(sample.physicsOff, c.physicsOff);
    }
    VMDBoneSample none;
    // Without keys the call reports failure, and the sample holds the rest pose: no offset and the
    // identity rotation.
    EXPECT_FALSE(VMDBoneMotion::Evaluate(Array<VMDBoneKeyFrame>(), 3, none));
    EXPECT_EQ(none.position[0], 0.0f);
    EXPECT_EQ(none.rotation[3], 1.0f);
}

TEST(BoneEvaluation, ConsecutiveFramesAreNotInterpolated)
{
    Array<VMDBoneKeyFrame> keys;
    keys.PushBack(Key(0, 0, Curves(20, 20, 107, 107)));
    keys.PushBack(Key(1, 4, Curves(20, 20, 107, 107)));
    VMDBoneSample sample;
    // Keys one frame apart form a step. Halfway between them the earlier key's 0 still holds,
    // where a blend would give 2, and the new value appears only at frame 1 itself.
    VMDBoneMotion::Evaluate(keys, 0.5, sample);
    EXPECT_EQ(sample.position[0], 0.0f);
    VMDBoneMotion::Evaluate(keys, 1, sample);
    EXPECT_EQ(sample.position[0], 4.0f);
}

TEST(BoneEvaluation, RotationFollowsTheNextKeysCurve)
{
    VMDBoneKeyFrame a = Key(0, 0, Curves(20, 20, 107, 107));
    VMDBoneKeyFrame b = Key(10, 0, Curves(20, 20, 107, 107));
    // 90 degrees about y.
    b.rotation[1] = std::sqrt(0.5f);
    b.rotation[3] = std::sqrt(0.5f);
    // Only the rotation channel is eased. The three position channels stay on the diagonal, which
    // leaves bits 0 to 2 set and gives the mask 0x7.
    std::array<u8, 16> curves = Curves(20, 20, 107, 107);
    curves[3] = 127; // rotation x1
    curves[7] = 0;   // rotation y1
    curves[11] = 0;  // rotation x2
    curves[15] = 127; // rotation y2
    SetBoneInterpolationTable(b, curves.data());
    EXPECT_EQ(b.linearMask, 0x7u);
    const VMDBoneSample s = VMDBoneMotion::InterpolateKeys(a, b, 2.5);
    // w = 0.029725 of the way: the angle is that share of 90 degrees.
    const f64 angle = 2 * std::atan2(s.rotation[1], s.rotation[3]);
    // Expected is 0.029725 * 90, about 2.68 degrees, where the linear curve would give 22.5. The
    // factor 2 above is there because a quaternion stores the half angle.
    EXPECT_NEAR(angle, 0.029725 * M_PI / 2, 2e-5);
}

TEST(MorphEvaluation, LinearBetweenKeys)
{
    Array<VMDMorphKeyFrame> keys;
    keys.PushBack(VMDMorphKeyFrame{0.0f, 0});
    keys.PushBack(VMDMorphKeyFrame{1.0f, 10});
    keys.PushBack(VMDMorphKeyFrame{0.5f, 11});
    // Times outside the keys take the nearest key's weight. Frames 10 and 11 are consecutive, so
    // 10.5 keeps the weight 1 instead of blending to 0.75.
    const struct {
        f64 t;
        f32 weight;
    } cases[] = {{-1, 0}, {0, 0}, {5, 0.5f}, {2.5, 0.25f}, {10, 1}, {10.5, 1}, {11, 0.5f}, {99, 0.5f}};
    for (const auto& c : cases) {
        // No case expects -1, so a weight that was never written fails the comparison.
        f32 weight = -1;
        EXPECT_TRUE(VMDMorphMotion::Evaluate(keys, c.t, weight));
        EXPECT_FLOAT_EQ(weight, c.weight) << c.t;
    }
    f32 weight = -1;
    EXPECT_FALSE(VMDMorphMotion::Evaluate(Array<VMDMorphKeyFrame>(), 4, weight));
    // The failing call still writes the weight: the -1 is replaced by 0, so a morph without keys
    // is at rest.
    EXPECT_EQ(weight, 0.0f);
}

// A search started from the last key found gives what a fresh search gives,
// whichever way and however far t moves, duplicate frames included.
TEST(KeyEvaluation, SearchFromTheLastKeyAgreesWithAFreshSearch)
{
    const u32 frames[] = {0, 2, 2, 5, 9, 9, 9, 10, 30};
    Array<VMDBoneKeyFrame> bones;
    Array<VMDMorphKeyFrame> morphs;
    for (u32 i = 0; i < std::size(frames); ++i) {
        // Each key's position is its index, so keys that share a frame still differ. Choosing
        // another of the three keys at frame 9 would change the result.
        bones.PushBack(Key(frames[i], static_cast<f32>(i), Curves(127, 0, 0, 127), static_cast<u8>(i & 1)));
        morphs.PushBack(VMDMorphKeyFrame{static_cast<f32>(i) * 0.25f, frames[i]});
    }
    // The times first rise, with a repeat at 2, and then jump both ways, from 1e9 back to 0 for
    // example, so the hint is tried ahead of, behind and at the right place.
    const f64 times[] = {-1, 0, 0.5, 1, 2, 2, 2.5, 3, 4.99, 5, 9, 9.5, 10, 10.5, 29.5, 30, 31, 1e9,
                         0, 30, 9, 2, -3, 5.5, 5.5, 10, 3, 31, 0.25};
    // The hints live outside the loop on purpose: each search starts from what the previous time
    // left behind. Bones and morphs need one each.
    u32 boneHint = 0, morphHint = 0;
    for (const f64 t : times) {
        SCOPED_TRACE(t);
        VMDBoneSample fresh, hinted;
        ASSERT_TRUE(VMDBoneMotion::Evaluate(bones, t, fresh));
        ASSERT_TRUE(VMDBoneMotion::Evaluate(bones, t, hinted, boneHint));
        // Comparing bytes is stricter than comparing floats, as it also tells -0 from +0.
        EXPECT_EQ(std::memcmp(fresh.position, hinted.position, sizeof fresh.position), 0);
        EXPECT_EQ(std::memcmp(fresh.rotation, hinted.rotation, sizeof fresh.rotation), 0);
        EXPECT_EQ(fresh.physicsOff, hinted.physicsOff);
        f32 freshWeight = -1, hintedWeight = -1;
        ASSERT_TRUE(VMDMorphMotion::Evaluate(morphs, t, freshWeight));
        ASSERT_TRUE(VMDMorphMotion::Evaluate(morphs, t, hintedWeight, morphHint));
        EXPECT_EQ(std::memcmp(&freshWeight, &hintedWeight, sizeof freshWeight), 0);
    }
    // A hint left beyond the keys (from a longer array) is searched past.
    u32 stale = 1000;
    VMDBoneSample sample;
    ASSERT_TRUE(VMDBoneMotion::Evaluate(bones, 9.5, sample, stale));
    // The hint is the index of the first key after t: frames[7] is 10, the first beyond 9.5.
    // Equally, seven keys lie at or before t.
    EXPECT_EQ(stale, 7u);
    f32 weight = 0;
    stale = 1000;
    // With no keys even a stale hint must not lead to a read from the array.
    EXPECT_FALSE(VMDMorphMotion::Evaluate(Array<VMDMorphKeyFrame>(), 1, weight, stale));
}

// A track that holds one pose gives back that pose, bit for bit, wherever
// it is evaluated; any difference between keys, or a value a blend would
// change (-0 becomes +0), keeps it evaluated.
TEST(KeyEvaluation, ConstantTracksMatchTheirEvaluation)
{
    const u32 frames[] = {0, 1, 4, 9, 30};
    const f64 times[] = {-1, 0, 0.5, 1, 2.25, 3.999, 4, 6.5, 9, 17.3, 29.99, 30, 45};
    enum Change { kNone, kRotation, kPhysics, kNegativeZero, kOneKey, kNoKeys };
    const struct {
        const char* what;
        Change change;
        bool constant;
    } cases[] = {
        {"same pose", kNone, true},         {"one key", kOneKey, true},
        {"rotation differs", kRotation, false}, {"physics switch differs", kPhysics, false},
        {"-0 position", kNegativeZero, false},  {"no keys", kNoKeys, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        VMDBoneMotion bone;
        VMDMorphMotion morph;
        for (u32 i = 0; i < std::size(frames); ++i) {
            if (c.change == kNoKeys || (c.change == kOneKey && i > 0))
                break;
            // The curves alternate between eased and linear. Between equal poses the curve has no
            // effect, so differing curves must not stop a track from counting as constant.
            VMDBoneKeyFrame key = Key(frames[i], 0.3f, i & 1 ? Curves(127, 0, 0, 127) : Curves(20, 20, 107, 107));
            // In the negative zero case every key holds the same -0, so the keys agree with each
            // other. The track is still not constant, because holding -0 would differ in its sign
            // bit from the blended +0.
            key.position[2] = c.change == kNegativeZero ? -0.0f : 0.0f;
            // The squares add up to 0.01 + 0.49 + 0.09 + 0.41 = 1, so this is a unit quaternion
            // with no component that is zero.
            const f32 q[4] = {0.1f, -0.7f, 0.3f, 0.6403124f};
            std::memcpy(key.rotation, q, sizeof q);
            if (c.change == kRotation && i == 3)
                key.rotation[1] = -0.69f;
            if (c.change == kPhysics && i == 2)
                key.physicsOff = 1;
            bone.keys.PushBack(key);
            f32 weight = 0.35f;
            if (c.change == kNegativeZero)
                weight = -0.0f;
            if (c.change == kRotation && i == 3)
                weight = 0.4f;
            morph.keys.PushBack(VMDMorphKeyFrame{weight, frames[i]});
        }
        VMDBoneSample held;
        f32 heldWeight = -1;
        ASSERT_EQ(bone.HoldsConstant(held), c.constant);
        // Morph keys have no physics switch, so in that case the morph track stays constant while
        // the bone track does not.
        ASSERT_EQ(morph.HoldsConstant(heldWeight), c.constant || c.change == kPhysics);
        if (!c.constant)
            continue;
        // The times fall before, on, between and after the keys, since a held value replaces
        // evaluation at any time.
        for (const f64 t : times) {
            SCOPED_TRACE(t);
            VMDBoneSample sample;
            ASSERT_TRUE(bone.Evaluate(t, sample));
            EXPECT_EQ(std::memcmp(sample.position, held.position, sizeof held.position), 0);
            EXPECT_EQ(std::memcmp(sample.rotation, held.rotation, sizeof held.rotation), 0);
            EXPECT_EQ(sample.physicsOff, held.physicsOff);
            f32 weight = -1;
            ASSERT_TRUE(morph.Evaluate(t, weight));
            EXPECT_EQ(std::memcmp(&weight, &heldWeight, sizeof weight), 0);
        }
    }
}

VMDIKState Switch(const std::u16string& name, u8 enabled)
{
    VMDIKState state;
    state.name.Set(StringW(name.c_str()));
    state.enabled = enabled;
    return state;
}

TEST(ShowIKState, SwitchesInForceAtAFrame)
{
    Array<VMDShowIKFrame> frames;
    VMDShowIKFrame first;
    first.frame = 0;
    first.show = 1;
    first.states.PushBack(Switch(u"A", 0));
    VMDShowIKFrame second;
    second.frame = 20;
    second.show = 0;
    second.states.PushBack(Switch(u"A", 1));
    second.states.PushBack(Switch(u"B", 0));
    frames.PushBack(first);
    frames.PushBack(second);

    // At 19.5 only the first frame counts. From 20 on, A is changed in place and B is added after
    // it, so the order of entries is part of the result, and show comes from the later frame.
    const struct {
        f64 t;
        u8 show;
        std::vector<std::pair<std::u16string, u8>> states;
    } cases[] = {
        {10, 1, {{u"A", 0}}},
        {19.5, 1, {{u"A", 0}}},
        {20, 0, {{u"A", 1}, {u"B", 0}}},
        {500, 0, {{u"A", 1}, {u"B", 0}}},
    };
    for (const auto& c : cases) {
        VMDShowIKFrame state;
        ASSERT_TRUE(VMDMotion::GetShowIKState(frames, c.t, state));
        EXPECT_EQ(state.show, c.show);
        std::vector<std::pair<std::u16string, u8>> got;
        for (const VMDIKState& s : state.states)
            got.emplace_back(Units(s.name.ToString()), s.enabled);
        EXPECT_EQ(got, c.states) << c.t;
    }
    frames[0].frame = 5;
    VMDShowIKFrame state;
    // Before the first frame no switch is in force: the call returns false and leaves the state
    // empty.
    EXPECT_FALSE(VMDMotion::GetShowIKState(frames, 4.5, state));
    EXPECT_TRUE(state.states.Empty());
}

TEST(ShowIKState, MergeKeepsNamesApartByTheirFlag)
{
    VMDShowIKFrame state;
    state.states.PushBack(Switch(u"IK", 1));
    VMDShowIKFrame frame;
    VMDIKState cut = Switch(u"IK", 0);
    // An entry is identified by name and flag together, so this switch is appended and the one
    // already held stays enabled.
    cut.fullLength = 1;
    frame.states.PushBack(cut);
    state.Merge(frame);
    ASSERT_EQ(state.states.Count(), 2u);
    EXPECT_EQ(state.states[0].enabled, 1);
    EXPECT_EQ(state.states[1].enabled, 0);
}

// The state entry by entry, as the switches are defined: each switch of a
// later frame sets the first entry of its name and flag, or is appended.
void ReferenceMerge(VMDShowIKFrame& state, const VMDShowIKFrame& frame)
{
    state.show = frame.show;
    for (const VMDIKState& incoming : frame.states) {
        VMDIKState* found = nullptr;
        // Only the first match is kept. If the state starts with two equal entries, a later switch
        // changes the first and the second keeps its value.
        for (VMDIKState& held : state.states)
            if (!found && held.fullLength == incoming.fullLength && held.name.Equals(incoming.name))
                found = &held;
        if (found)
            found->enabled = incoming.enabled;
        else
            state.states.PushBack(incoming);
    }
}

// Frames drawn from a few names, both flags and repeats (the first frame's
// repeats stay, as they are): the indexed fold gives the reference's state
// after every frame, and names the entries each frame touched.
TEST(ShowIKState, TheIndexedFoldGivesTheEntryByEntryState)
{
    const std::u16string names[] = {u"A", u"B", u"C", u"A\1", u"", u"BB"};
    u32 seed = 12345;
    // A fixed seed and wrapping u32 arithmetic give the same frames on every run. The upper bits
    // are used because the low bits of such a generator repeat quickly.
    const auto next = [&seed](u32 bound) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % bound;
    };
    Array<VMDShowIKFrame> frames;
    for (u32 f = 0; f < 40; ++f) {
        VMDShowIKFrame frame;
        frame.frame = f * 3;
        frame.show = static_cast<u8>(next(2));
        const u32 count = next(6);
        for (u32 i = 0; i < count; ++i) {
            VMDIKState entry = Switch(names[next(6)], static_cast<u8>(next(2)));
            entry.fullLength = static_cast<u8>(next(2));
            frame.states.PushBack(entry);
        }
        frames.PushBack(frame);
    }
    // Both folds begin with the first frame as it stands. Merging it into an empty state instead
    // would collapse its repeated entries.
    VMDShowIKFrame reference = frames[0];
    IKSwitchState folded;
    folded.Start(frames[0]);
    for (u32 f = 1; f < frames.Count(); ++f) {
        SCOPED_TRACE(f);
        ReferenceMerge(reference, frames[f]);
        std::vector<u32> changed;
        folded.Merge(frames[f], &changed);
        const VMDShowIKFrame& state = folded.State();
        EXPECT_EQ(state.show, reference.show);
        ASSERT_EQ(state.states.Count(), reference.states.Count());
        for (u32 i = 0; i < state.states.Count(); ++i) {
            EXPECT_TRUE(state.states[i].name.Equals(reference.states[i].name)) << i;
            EXPECT_EQ(state.states[i].fullLength, reference.states[i].fullLength) << i;
            EXPECT_EQ(state.states[i].enabled, reference.states[i].enabled) << i;
        }
        // One index is reported per incoming switch, in the frame's order, so a switch repeated
        // within a frame reports the same entry twice.
        ASSERT_EQ(changed.size(), frames[f].states.Count());
        for (u32 k = 0; k < changed.size(); ++k) {
            // The enabled value is left out here, because a later repeat in the same frame may
            // already have overwritten what switch k set.
            const VMDIKState& entry = state.states[changed[k]];
            EXPECT_TRUE(entry.name.Equals(frames[f].states[k].name));
            EXPECT_EQ(entry.fullLength, frames[f].states[k].fullLength);
        }
        // The state at the frame is the same fold.
        VMDShowIKFrame atFrame;
        // Frames are 3 apart, so 1.5 past frame f falls before the next one, and exactly the
        // frames 0 to f are folded.
        ASSERT_TRUE(VMDMotion::GetShowIKState(frames, frames[f].frame + 1.5, atFrame));
        ASSERT_EQ(atFrame.states.Count(), reference.states.Count());
        for (u32 i = 0; i < atFrame.states.Count(); ++i)
            EXPECT_EQ(atFrame.states[i].enabled, reference.states[i].enabled) << i;
    }
    EXPECT_EQ(CountShowIKFramesAt(frames, -1), 0u);
    // A frame at exactly t counts: frames 0 and 3 make two.
    EXPECT_EQ(CountShowIKFramesAt(frames, 3), 2u);
    EXPECT_EQ(CountShowIKFramesAt(frames, 1e9), frames.Count());
}

} // namespace
} // namespace VELMORA
