/*
 * Parses single bones from hand-made PMD and PMX records and checks the fields, links and log
 * lines that result, then the steps that work on bones afterwards: offsets, axes, name flags and
 * weight counts. A bone turns the indices of its record into pointers to other bones of the same
 * model, so the fixtures make a model with all its bones before parsing one. ComputeOffset() uses
 * the positions of the parent and tail, so those are parsed before it runs. Both formats mirror z,
 * which is why an input of 3 shows up as -3.
 */
#include <cmath>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "model/records/MMDBone.h"
#include "model/records/MMDIK.h"
#include "model/records/MMDModel.h"
#include "model/BoneFixture.h"
#include "support/ByteWriter.h"
#include "support/LogCapture.h"

namespace VELMORA {
namespace {

// Compares x, y and z with a small tolerance but w exactly, because the equality operator of
// btVector3 looks at w too. A -0 passes for 0 here, so tests that care about the sign use signbit.
void ExpectVector(const btVector3& v, f32 x, f32 y, f32 z)
{
    EXPECT_FLOAT_EQ(v.x(), x);
    EXPECT_FLOAT_EQ(v.y(), y);
    EXPECT_FLOAT_EQ(v.z(), z);
    EXPECT_EQ(v.w(), 0.0f);
}

f32 FloatFromBits(u32 bits)
{
    f32 f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// ---------------------------------------------------------------- PMD

class PmdBoneTest : public ::testing::Test {
protected:
    void SetUp() override { model = MakeBoneModel(8); }

    // Hands the record's bytes to bone i. The count is passed apart from the model and is the
    // limit for indices in the record, so it must match the model the test has made.
    bool Parse(u32 i, const PmdBoneRecord& record, u32 count = 8)
    {
        const std::vector<u8> bytes = record.Bytes();
        EXPECT_EQ(bytes.size(), kPmdBoneRecordSize);
        return Bone(*model, i).ParsePMD(static_cast<i32>(i), bytes.data(), count);
    }

    std::unique_ptr<MMDModel> model;
};

TEST_F(PmdBoneTest, ReadsEveryFieldOfARecord)
{
    PmdBoneRecord r{kSjisLeftLeg, 2, 5, 1, 0, 1.0f, 2.0f, 3.0f};
    ASSERT_TRUE(Parse(3, r));
    const MMDBone& b = Bone(*model, 3);
    EXPECT_EQ(b.index, 3);
    EXPECT_EQ(Utf8(b.nameJp), "左足");
    EXPECT_EQ(b.boneType, 1u);
    ExpectVector(b.origin, 1, 2, -3);
    EXPECT_EQ(b.originalParentBoneID, 2);
    EXPECT_EQ(b.parent, &Bone(*model, 2));
    EXPECT_EQ(b.hasRootParent, 0);
    EXPECT_EQ(b.childBoneID, 5);
    EXPECT_EQ(b.tailBone, &Bone(*model, 5));
    // Type 1 does not use the IK field as a bone index, so its 0 is kept as a number and links
    // nothing.
    EXPECT_EQ(b.targetBoneID, 0);
    EXPECT_EQ(b.targetBone, nullptr);
    EXPECT_EQ(b.flags, 14u);
    EXPECT_EQ(b.inherenceParentBoneID, -1);
    EXPECT_EQ(b.inherenceParentBone, nullptr);
    EXPECT_EQ(b.inherenceWeight, 0.0f);
    ExpectVector(b.worldTransform.getOrigin(), 1, 2, -3);
    EXPECT_TRUE(b.isLeft);
    EXPECT_TRUE(b.isLeg);
    EXPECT_FALSE(b.isAnkle);
    EXPECT_EQ(b.readFaults, 0);
}

TEST_F(PmdBoneTest, ZeroZStaysPositiveZero)
{
    ASSERT_TRUE(Parse(0, PmdBoneRecord{"a", -1, -1, 0, 0, 1.0f, 2.0f, 0.0f}));
    EXPECT_EQ(Bone(*model, 0).origin.z(), 0.0f);
    EXPECT_FALSE(std::signbit(Bone(*model, 0).origin.z()));
}

TEST_F(PmdBoneTest, NonFinitePositionComponentsBecomeZero)
{
    // The last two are finite, 2^127 and -2^127, and are zeroed as well, so the limit is a
    // magnitude below 2^127 and not mere finiteness. Each component is judged alone, hence the y
    // of 5 survives.
    const f32 cases[] = {std::numeric_limits<f32>::infinity(), -std::numeric_limits<f32>::infinity(),
                         std::numeric_limits<f32>::quiet_NaN(), FloatFromBits(0x7F000000u), FloatFromBits(0xFF000000u)};
    for (f32 bad : cases) {
        ASSERT_TRUE(Parse(0, PmdBoneRecord{"a", -1, -1, 0, 0, bad, 5.0f, bad}));
        ExpectVector(Bone(*model, 0).origin, 0, 5, 0);
    }
    // The largest float below 2^127 passes.
    const f32 big = FloatFromBits(0x7EFFFFFFu);
    ASSERT_TRUE(Parse(0, PmdBoneRecord{"a", -1, -1, 0, 0, big, 0, 0}));
    EXPECT_EQ(Bone(*model, 0).origin.x(), big);
}

TEST_F(PmdBoneTest, ParentAndTailIndices)
{
    // An index of -1 means none and is no fault. Another index outside 0 to 7 is also held as -1
    // but sets a fault bit, which keeps the two cases apart afterwards.
    struct Case {
        i16 parent, tail;
        i32 wantParent, wantTail;
        u8 wantFaults;
    };
    const Case cases[] = {
        {-1, -1, -1, -1, 0},                                   // none: root, no tail
        {0, 7, 0, 7, 0},                                       // both in range
        {8, 8, -1, -1, kFaultParentIndex | kFaultTailIndex},   // the bone count
        {-2, 100, -1, -1, kFaultParentIndex | kFaultTailIndex} // negative / far
    };
    for (const Case& c : cases) {
        // A new model for each row, so links and fault bits of the row before cannot carry over.
        model = MakeBoneModel(8);
        ASSERT_TRUE(Parse(1, PmdBoneRecord{"a", c.parent, c.tail, 0, 0, 1, 0, 0}));
        const MMDBone& b = Bone(*model, 1);
        SCOPED_TRACE(c.parent);
        EXPECT_EQ(b.originalParentBoneID, c.wantParent);
        EXPECT_EQ(b.childBoneID, c.wantTail);
        EXPECT_EQ(b.readFaults, c.wantFaults);
        // A bone without a usable parent hangs below the model's root bone, and hasRootParent
        // tells this from a parent named in the record.
        if (c.wantParent < 0) {
            EXPECT_EQ(b.parent, model->rootBone.get());
            EXPECT_EQ(b.hasRootParent, 1);
        } else {
            EXPECT_EQ(b.parent, &Bone(*model, static_cast<u32>(c.wantParent)));
            EXPECT_EQ(b.hasRootParent, 0);
        }
        EXPECT_EQ(b.tailBone, c.wantTail < 0 ? nullptr : &Bone(*model, static_cast<u32>(c.wantTail)));
    }
}

TEST_F(PmdBoneTest, WithoutRootABoneWithoutParentHasNone)
{
    // With no root bone to fall back on, the parent stays null and the offset is the bone's own
    // position.
    model = MakeBoneModel(2, false);
    ASSERT_TRUE(Parse(0, PmdBoneRecord{"a", -1, -1, 0, 0, 1, 2, 3}, 2));
    EXPECT_EQ(Bone(*model, 0).parent, nullptr);
    EXPECT_EQ(Bone(*model, 0).hasRootParent, 0);
    Bone(*model, 0).ComputeOffset();
    ExpectVector(Bone(*model, 0).offsetFromParent, 1, 2, -3);
}

TEST(PmdBoneTypeTable, FlagsAndNames)
{
    // Flags are sums of bits: 14 is 2 + 4 + 8, and 266 is 256 + 10. Types 3 and 7 have a name but
    // no flags; 10 and 255 have neither.
    const struct {
        u32 type;
        u32 flags;
        const char* name;
    } table[] = {
        {0, 10, "Rotate"},    {1, 14, "RotateAndMove"}, {2, 46, "IKDestination"}, {3, 0, "Unknown"},
        {4, 74, "UnderIK"},   {5, 266, "UnderRotate"},  {6, 74, "IKTarget"},      {7, 0, "NoDisp"},
        {8, 10, "Twist"},     {9, 266, "FollowRotate"}, {10, 0, nullptr},         {255, 0, nullptr},
    };
    for (const auto& row : table) {
        EXPECT_EQ(PmdBoneTypeFlags(row.type), row.flags) << row.type;
        if (row.name)
            EXPECT_STREQ(PmdBoneTypeName(row.type), row.name);
        else
            EXPECT_EQ(PmdBoneTypeName(row.type), nullptr);
    }
}

TEST_F(PmdBoneTest, TypeFlagsComeFromTheRecord)
{
    // Types 10 and 11 are past the named ones, yet the record still parses and keeps the raw type.
    // Type 8 shows just its table flags here, because the axis bit is added later by
    // ComputeOffset().
    for (u8 type = 0; type < 12; ++type) {
        model = MakeBoneModel(8);
        ASSERT_TRUE(Parse(0, PmdBoneRecord{"a", -1, 1, type, 2, 0, 0, 0}));
        EXPECT_EQ(Bone(*model, 0).flags, PmdBoneTypeFlags(type)) << int(type);
        EXPECT_EQ(Bone(*model, 0).boneType, type);
    }
}

TEST_F(PmdBoneTest, FollowRotateTakesTheRateAndFollowsTheTail)
{
    // For type 9 the IK field is a percentage: 50 gives a weight of 0.5. The bone to follow is
    // therefore taken from the tail, here 7.
    ASSERT_TRUE(Parse(2, PmdBoneRecord{"a", -1, 7, 9, 50, 0, 0, 0}));
    const MMDBone& b = Bone(*model, 2);
    EXPECT_FLOAT_EQ(b.followCoef, 0.5f);
    EXPECT_EQ(b.inherenceWeight, b.followCoef);
    EXPECT_EQ(b.inherenceParentBoneID, 7);
    EXPECT_EQ(b.inherenceParentBone, &Bone(*model, 7));
    EXPECT_EQ(b.targetBoneID, 50); // the raw rate, not an index
    EXPECT_EQ(b.targetBone, nullptr);
    EXPECT_EQ(b.flags, 266u);
}

TEST_F(PmdBoneTest, FollowRateIsInSinglePrecision)
{
    ASSERT_TRUE(Parse(0, PmdBoneRecord{"a", -1, 1, 9, 1, 0, 0, 0}));
    // The comparison is exact: a rate of 1 must give the float nearest to 0.01. The rate is signed
    // and not cut off at 0, so -100 gives -1.
    EXPECT_EQ(Bone(*model, 0).followCoef, 0.0099999998f);
    ASSERT_TRUE(Parse(0, PmdBoneRecord{"a", -1, 1, 9, -100, 0, 0, 0}));
    EXPECT_EQ(Bone(*model, 0).followCoef, -1.0f);
}

TEST_F(PmdBoneTest, UnderRotateInheritsFromItsTarget)
{
    // Type 5 does use the IK field as a bone index and follows that bone with full weight.
    ASSERT_TRUE(Parse(1, PmdBoneRecord{"a", -1, -1, 5, 4, 0, 0, 0}));
    const MMDBone& b = Bone(*model, 1);
    EXPECT_EQ(b.targetBoneID, 4);
    EXPECT_EQ(b.targetBone, &Bone(*model, 4));
    EXPECT_EQ(b.inherenceParentBoneID, 4);
    EXPECT_EQ(b.inherenceParentBone, &Bone(*model, 4));
    EXPECT_EQ(b.inherenceWeight, 1.0f);
}

TEST_F(PmdBoneTest, MissingTargetOfUnderIKAndUnderRotateIsLogged)
{
    // With 8 bones, 40 names none. Both types need their target, so the loss is logged, with the
    // held index -1 and not the 40 from the record, while parsing still succeeds.
    for (u8 type : {u8(4), u8(5)}) {
        model = MakeBoneModel(8);
        LogCapture log;
        ASSERT_TRUE(Parse(0, PmdBoneRecord{"\x8e\xf1", -1, -1, type, 40, 0, 0, 0}));
        const MMDBone& b = Bone(*model, 0);
        EXPECT_EQ(b.targetBoneID, -1);
        EXPECT_EQ(b.targetBone, nullptr);
        EXPECT_EQ(b.inherenceParentBone, nullptr);
        EXPECT_EQ(b.inherenceParentBoneID, -1);
        EXPECT_EQ(log.lines, std::vector<std::string>{"Warning: Bone(首) is nothing targetBoneID(-1)."});
    }
}

TEST_F(PmdBoneTest, OtherTypesKeepTheRawIKField)
{
    LogCapture log;
    // For type 2 the field is neither resolved nor checked for range: -300 is kept as read and
    // nothing is logged.
    ASSERT_TRUE(Parse(0, PmdBoneRecord{"a", -1, -1, 2, -300, 0, 0, 0}));
    EXPECT_EQ(Bone(*model, 0).targetBoneID, -300);
    EXPECT_EQ(Bone(*model, 0).targetBone, nullptr);
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(PmdBoneTest, NameBytesComeFromTheShiftJisName)
{
    ASSERT_TRUE(Parse(0, PmdBoneRecord{kSjisRightAnkle, -1, -1, 0, 0, 0, 0, 0}));
    ASSERT_TRUE(Parse(1, PmdBoneRecord{kSjisLeftKnee, -1, -1, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(Bone(*model, 0).isRight);
    EXPECT_TRUE(Bone(*model, 0).isAnkle);
    EXPECT_FALSE(Bone(*model, 0).isLeg);
    EXPECT_TRUE(Bone(*model, 1).isKnee);
    EXPECT_TRUE(Bone(*model, 1).isLeft);
}

// ---------------------------------------------------------- name bytes

TEST(BoneNameBytes, FromTheJapaneseName)
{
    // Left and right are set by their character anywhere in the name, so a name with both sets
    // both. Leg and ankle go by the end of the name, side included: 足 alone is no leg, nor is 左足D,
    // and 左足首 is an ankle but not a leg.
    const struct {
        const char16_t* name;
        u8 left, right, leg, knee, ankle;
    } table[] = {
        {u"左足", 1, 0, 1, 0, 0},     {u"右足", 0, 1, 1, 0, 0},   {u"左足首", 1, 0, 0, 0, 1},
        {u"右足首", 0, 1, 0, 0, 1},   {u"左ひざ", 1, 0, 0, 1, 0}, {u"足", 0, 0, 0, 0, 0},
        {u"左足D", 1, 0, 0, 0, 0},    {u"右肩左", 1, 1, 0, 0, 0}, {u"", 0, 0, 0, 0, 0},
        {u"x左足首", 1, 0, 0, 0, 1},
    };
    // One bone serves all rows, so SetNameBytes() has to write zeros too: the third row would
    // otherwise keep the leg flag of the second.
    MMDBone bone(nullptr);
    for (const auto& row : table) {
        bone.nameJp = StringW(row.name);
        bone.SetNameBytes();
        SCOPED_TRACE(Utf8(bone.nameJp));
        EXPECT_EQ(bone.isLeft, row.left);
        EXPECT_EQ(bone.isRight, row.right);
        EXPECT_EQ(bone.isLeg, row.leg);
        EXPECT_EQ(bone.isKnee, row.knee);
        EXPECT_EQ(bone.isAnkle, row.ankle);
    }
}

TEST(EndsWithRangeTest, SuffixOfNonEmptyTexts)
{
    const struct {
        const char16_t* str;
        const char16_t* literal;
        bool want;
    } table[] = {
        {u"左足", u"左足", true}, {u"足", u"左足", false},  {u"左足首", u"左足", false},
        {u"右左足", u"左足", true}, {u"", u"左足", false},  {u"左足", u"", false},
    };
    for (const auto& row : table) {
        const StringW s(row.str);
        // The function takes the position of the last character, not a length. For 右左足 that is 2
        // and for its literal 1, so characters 1 and 2 are compared. An empty text gives -1, which
        // must not match.
        const i32 literalLast = static_cast<i32>(std::char_traits<char16_t>::length(row.literal)) - 1;
        EXPECT_EQ(EndsWithRange(s, static_cast<i32>(s.Length()) - 1, row.literal, literalLast), row.want)
            << Utf8(s);
    }
    EXPECT_FALSE(EndsWithRange(StringW(u"左足"), 1, nullptr, 1));
    EXPECT_FALSE(EndsWithRange(StringW(u"左足"), 2, u"足", 0)); // position past the end
}

// ----------------------------------------------- offsets and weights

TEST_F(PmdBoneTest, ComputeOffsetFromParentOrRoot)
{
    // An offset is the bone's position minus its parent's: (4, 6, -3) less (1, 2, -3) is (3, 4,
    // 0), of length 5.
    ASSERT_TRUE(Parse(0, PmdBoneRecord{"a", -1, -1, 0, 0, 1, 2, 3}));
    ASSERT_TRUE(Parse(1, PmdBoneRecord{"b", 0, -1, 0, 0, 4, 6, 3}));
    Bone(*model, 0).ComputeOffset();
    Bone(*model, 1).ComputeOffset();
    // The root sits at the origin.
    ExpectVector(Bone(*model, 0).offsetFromParent, 1, 2, -3);
    EXPECT_FLOAT_EQ(Bone(*model, 0).offsetLength, std::sqrt(14.0f));
    ExpectVector(Bone(*model, 1).offsetFromParent, 3, 4, 0);
    EXPECT_FLOAT_EQ(Bone(*model, 1).offsetLength, 5.0f);
    // Only a twist bone gets axes.
    EXPECT_EQ(Bone(*model, 0).axes, nullptr);
}

TEST_F(PmdBoneTest, TwistBoneGetsTheAxisTowardItsTail)
{
    // Bone 0 is parsed before its tail, bone 1, has a position. That works because parsing stores
    // just the link; ComputeOffset() finds the axis, from (1, 1, 0) to (1, 1, -2), scaled to (0,
    // 0, -1).
    ASSERT_TRUE(Parse(0, PmdBoneRecord{"a", -1, 1, 8, 0, 1, 1, 0}));
    ASSERT_TRUE(Parse(1, PmdBoneRecord{"b", 0, -1, 0, 0, 1, 1, 2}));
    Bone(*model, 0).ComputeOffset();
    EXPECT_EQ(Bone(*model, 0).flags, 10u | kBoneFixedAxis);
    ExpectVector(Bone(*model, 0).Axes().unitFixedAxis, 0, 0, -1);

    // At the same place as its tail: the flag but no axis.
    ASSERT_TRUE(Parse(1, PmdBoneRecord{"b", 0, -1, 0, 0, 1, 1, 0}));
    ASSERT_TRUE(Parse(0, PmdBoneRecord{"a", -1, 1, 8, 0, 1, 1, 0}));
    // The distance to the tail is 0, and dividing by it would give NaN, so the axis has to stay
    // zero.
    Bone(*model, 0).ComputeOffset();
    EXPECT_EQ(Bone(*model, 0).flags, 10u | kBoneFixedAxis);
    ExpectVector(Bone(*model, 0).Axes().unitFixedAxis, 0, 0, 0);

    // Without a tail nothing changes.
    ASSERT_TRUE(Parse(0, PmdBoneRecord{"a", -1, -1, 8, 0, 1, 1, 0}));
    Bone(*model, 0).ComputeOffset();
    // Parsing set the flags back to 10, so the axis bit from before is gone and was not added
    // again.
    EXPECT_EQ(Bone(*model, 0).flags, 10u);
}

TEST(BoneRecordedGlobal, IsTheIdentityUntilTheBakeWritesOne)
{
    MMDBone bone(nullptr);
    const BoneMatrix44 identity;
    // The pointer is null until the first write, yet the accessor must still return a usable
    // matrix.
    EXPECT_EQ(bone.fbxGlobalMatrix, nullptr);
    EXPECT_EQ(std::memcmp(&bone.FbxGlobalMatrix(), &identity, sizeof identity), 0);
    BoneMatrix44 moved;
    moved.m[3][0] = 5;
    bone.SetFbxGlobalMatrix(moved);
    ASSERT_NE(bone.fbxGlobalMatrix, nullptr);
    EXPECT_EQ(bone.FbxGlobalMatrix().m[3][0], 5);
    moved.m[3][0] = -2;
    bone.SetFbxGlobalMatrix(moved);
    EXPECT_EQ(bone.FbxGlobalMatrix().m[3][0], -2);
    // Another bone still reads the identity.
    EXPECT_EQ(std::memcmp(&MMDBone(nullptr).FbxGlobalMatrix(), &identity, sizeof identity), 0);
}

TEST(BoneWeights, CountsEverySlotWithAPositiveWeight)
{
    auto model = MakeBoneModel(3);
    auto skin = [](i32 b0, f32 w0, i32 b1, f32 w1) {
        VertexSkin s;
        s.boneIndices[0] = b0;
        s.weights[0] = w0;
        s.boneIndices[1] = b1;
        s.weights[1] = w1;
        return s;
    };
    model->vertexSkins.PushBack(skin(0, 1.0f, 1, 0.0f));
    model->vertexSkins.PushBack(skin(1, 0.5f, 1, 0.5f)); // twice the same bone
    model->vertexSkins.PushBack(skin(2, -0.5f, 0, 0.25f));
    // Slots are counted, not vertices: bone 1 has weight 0 in the first vertex but two slots of
    // 0.5 in the second, giving 2. Bone 0 gets 1.0 and 0.25, also 2. Bone 2 has just -0.5, which
    // does not count.
    const u32 want[] = {2, 2, 0};
    for (u32 i = 0; i < 3; ++i) {
        Bone(*model, i).CountWeightedVertices();
        EXPECT_EQ(Bone(*model, i).weightedVertexCount, want[i]) << i;
    }
}

// ---------------------------------------------------------------- PMX

struct PmxLayout {
    u32 indexSize;
    u32 encoding;
};

// Runs each test once per pairing of index size and text encoding. No header is read here, so
// SetUp() writes the two global bytes by hand: byte 0 is the encoding, byte 5 the bone index size.
// The 300 bones leave room for Far(), which turns 4 into 204 for the wider sizes, more than a
// signed byte holds.
class PmxBoneTest : public ::testing::TestWithParam<PmxLayout> {
protected:
    void SetUp() override
    {
        model = MakeBoneModel(300);
        model->pmxGlobals[0] = static_cast<u8>(GetParam().encoding);
        model->pmxGlobals[5] = static_cast<u8>(GetParam().indexSize);
    }

    // A record whose bone indices are scaled to need the index size.
    i32 Far(i32 i) const { return GetParam().indexSize == 1 ? i : i + 200; }

    // Writes the start that records share. The caller adds the tail and the optional fields in
    // file order, and they must agree with the flags, because the flags tell the reader what
    // follows.
    ByteWriter Head(const std::u16string& name, i32 parent, u32 layer, u16 flags) const
    {
        ByteWriter w;
        w.Text(name, GetParam().encoding).Text(u"Bone", GetParam().encoding);
        w.F32s({1, 2, 3}).Index(parent, GetParam().indexSize).U32(layer).U16(flags);
        return w;
    }

    bool Parse(u32 i, const ByteWriter& w, ByteStream* out = nullptr)
    {
        ByteStream s = w.Stream();
        const bool ok = Bone(*model, i).ParsePMX(static_cast<i32>(i), s);
        // A field skipped or read with the wrong size would leave bytes over, even where the
        // checked values looked right.
        EXPECT_EQ(s.Remaining(), 0u);
        if (out)
            *out = s;
        return ok;
    }

    std::unique_ptr<MMDModel> model;
};

TEST_P(PmxBoneTest, ReadsEveryOptionalField)
{
    // kBoneDestination makes the tail a bone index; without it the tail is an offset of three
    // floats. The inheritance, axis and external parent flags each add the data written below, in
    // this order.
    const u16 flags = kBoneDestination | kBoneRotate | kBoneTranslate | kBoneInherenceRotate | kBoneFixedAxis |
                      kBoneLocalAxis | kBoneTransformExternalParent | kBoneTransformAfterPhysics;
    ByteWriter w = Head(u"右足首", Far(4), 3, flags);
    w.Index(Far(9), GetParam().indexSize);                  // tail bone
    w.Index(Far(5), GetParam().indexSize).F32(-0.75f);       // inheritance
    w.F32s({0, 3, 4});                                       // fixed axis
    w.F32s({1, 0, 0}).F32s({0, 0, 1});                       // local axes
    w.I32(-7);                                               // external key
    LogCapture log;
    ASSERT_TRUE(Parse(2, w));

    const MMDBone& b = Bone(*model, 2);
    EXPECT_EQ(b.index, 2);
    EXPECT_EQ(Utf8(b.nameJp), "右足首");
    EXPECT_EQ(Utf8(b.nameEn), "Bone");
    ExpectVector(b.origin, 1, 2, -3);
    ExpectVector(b.worldTransform.getOrigin(), 1, 2, -3);
    EXPECT_TRUE(b.isRight && b.isAnkle && !b.isLeg);
    EXPECT_EQ(b.originalParentBoneID, Far(4));
    EXPECT_EQ(b.parent, &Bone(*model, static_cast<u32>(Far(4))));
    EXPECT_EQ(b.hasRootParent, 0);
    EXPECT_EQ(b.transformLayerID, 3u);
    EXPECT_EQ(b.flags, flags);
    EXPECT_EQ(b.boneType, 0u);
    EXPECT_EQ(b.childBoneID, -1);
    EXPECT_EQ(b.targetBoneID, -1);
    EXPECT_EQ(b.destinationBone, &Bone(*model, static_cast<u32>(Far(9))));
    ExpectVector(b.destinationOrigin, 0, 0, 0);
    EXPECT_EQ(b.inherenceParentBoneID, Far(5));
    EXPECT_EQ(b.inherenceParentBone, &Bone(*model, static_cast<u32>(Far(5))));
    EXPECT_EQ(b.inherenceWeight, -0.75f);
    ExpectVector(b.Axes().fixedAxis, 0, 3, -4);
    // The mirrored axis (0, 3, -4) has length 5, hence 0.6 and -0.8.
    ExpectVector(b.Axes().unitFixedAxis, 0, 0.6f, -0.8f);
    ExpectVector(b.Axes().localAxisX, 1, 0, 0);
    ExpectVector(b.Axes().localAxisZ, 0, 0, -1);
    // Columns -X, Z x X, and their cross product.
    const btMatrix3x3 want(-1, 0, 0, 0, -1, 0, 0, 0, 1);
    // With X (1, 0, 0) and the mirrored Z (0, 0, -1), Z x X is (0, -1, 0) and the third column is
    // (0, 0, 1). The determinant is 1, so the basis stays a rotation despite the mirroring.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_FLOAT_EQ(b.Axes().localAxisBasis[r][c], want[r][c]) << r << c;
    EXPECT_EQ(b.externalID, -7);
    EXPECT_EQ(b.ik, nullptr);
    EXPECT_EQ(log.lines, std::vector<std::string>{"   2:右足首"});
}

TEST_P(PmxBoneTest, TailOffsetAndNoInheritance)
{
    // The layer is kept as read, however large. With no destination flag, the three floats that
    // follow are the tail offset, mirrored like a position.
    ByteWriter w = Head(u"a", -1, 0xFFFFFFFFu, kBoneRotate);
    w.F32s({0, 1, 2});
    ASSERT_TRUE(Parse(0, w));
    const MMDBone& b = Bone(*model, 0);
    ExpectVector(b.destinationOrigin, 0, 1, -2);
    EXPECT_EQ(b.destinationBone, nullptr);
    EXPECT_EQ(b.transformLayerID, 0xFFFFFFFFu);
    EXPECT_EQ(b.originalParentBoneID, -1);
    EXPECT_EQ(b.parent, model->rootBone.get());
    EXPECT_EQ(b.hasRootParent, 1);
    EXPECT_EQ(b.inherenceParentBoneID, -1);
    EXPECT_EQ(b.inherenceWeight, 0.0f);
    // Without either axis flag the bone keeps no axes; it reads zero axes
    // and the identity basis.
    EXPECT_EQ(b.axes, nullptr);
    ExpectVector(b.Axes().unitFixedAxis, 0, 0, 0);
    EXPECT_EQ(b.externalID, 0);
    EXPECT_EQ(b.readFaults, 0);
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(b.Axes().localAxisBasis[r][r], 1.0f);
}

TEST_P(PmxBoneTest, OutOfRangeIndices)
{
    // A one-byte index cannot hold 300, so that layout shrinks the model to 200 bones and uses
    // 254. It is not 255, because that byte means -1, none, which sets no fault. As a signed byte
    // 254 is -2, out of range too.
    const i32 beyond = GetParam().indexSize == 1 ? 254 : 300; // bone count is 300
    const i32 far = GetParam().indexSize == 1 ? 254 : 5000;
    model->bones.Resize(GetParam().indexSize == 1 ? 200 : 300);
    ByteWriter w = Head(u"名", beyond, 0, kBoneDestination | kBoneInherenceTranslate);
    w.Index(far, GetParam().indexSize);
    // The flag promises an inheritance parent, so -1 is logged here, but it sets no fault bit.
    w.Index(-1, GetParam().indexSize).F32(0.5f);
    LogCapture log;
    ASSERT_TRUE(Parse(1, w));
    const MMDBone& b = Bone(*model, 1);
    EXPECT_EQ(b.originalParentBoneID, -1);
    EXPECT_EQ(b.parent, model->rootBone.get());
    EXPECT_EQ(b.hasRootParent, 1);
    EXPECT_EQ(b.destinationBone, nullptr);
    EXPECT_EQ(b.inherenceParentBoneID, -1);
    EXPECT_EQ(b.inherenceParentBone, nullptr);
    EXPECT_EQ(b.inherenceWeight, 0.5f); // still read
    EXPECT_EQ(b.readFaults, kFaultParentIndex | kFaultTailIndex);
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[0], "Warning: Bone(名) is nothing inherenceParentBoneID(-1).");
}

TEST_P(PmxBoneTest, DegenerateAxes)
{
    ByteWriter w = Head(u"a", 0, 0, kBoneFixedAxis | kBoneLocalAxis);
    w.F32s({0, 0, 0});                  // tail offset
    w.F32s({0, 0, 0});                  // zero fixed axis
    // The cross product of parallel axes is zero, so no basis can be built from them and it has to
    // be the identity. The axes themselves are kept as read.
    w.F32s({1, 0, 0}).F32s({2, 0, 0}); // parallel local axes
    ASSERT_TRUE(Parse(1, w));
    const MMDBone& b = Bone(*model, 1);
    ExpectVector(b.Axes().unitFixedAxis, 0, 0, 0);
    ExpectVector(b.Axes().localAxisZ, 2, 0, 0);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(b.Axes().localAxisBasis[r][c], r == c ? 1.0f : 0.0f);
}

TEST_P(PmxBoneTest, IKPartMakesAChain)
{
    ByteWriter w = Head(u"IK", -1, 0, kBoneIK | kBoneDestination);
    w.Index(-1, GetParam().indexSize);
    // The IK data follows the tail: target bone, loop count, angle, number of links, then for each
    // link its bone and a byte telling whether angle limits follow. With that byte 0 the record
    // ends there.
    w.Index(Far(3), GetParam().indexSize).I32(20).F32(0.5f).I32(1);
    w.Index(Far(4), GetParam().indexSize).U8(0);
    ASSERT_TRUE(Parse(0, w));
    const MMDBone& b = Bone(*model, 0);
    ASSERT_NE(b.ik, nullptr);
    EXPECT_EQ(b.ik->ikBone, &b);
    EXPECT_EQ(b.ik->targetBone, &Bone(*model, static_cast<u32>(Far(3))));
    ASSERT_EQ(b.ik->links.Count(), 1u);
    EXPECT_EQ(b.inIK, 1);
}

TEST_P(PmxBoneTest, ShortRecordFails)
{
    ByteWriter w = Head(u"a", 0, 0, kBoneInherenceRotate);
    w.Index(1, GetParam().indexSize); // the rate is missing
    // Parse() is not used, because it expects the record to be used up exactly, and the stream is
    // needed afterwards for its failed flag.
    ByteStream s = w.Stream();
    EXPECT_FALSE(Bone(*model, 0).ParsePMX(0, s));
    EXPECT_TRUE(s.failed);
    EXPECT_EQ(Bone(*model, 0).inherenceWeight, 0.0f);
}

INSTANTIATE_TEST_SUITE_P(IndexSizesAndEncodings, PmxBoneTest,
                         ::testing::Values(PmxLayout{1, 0}, PmxLayout{2, 0}, PmxLayout{4, 0}, PmxLayout{1, 1},
                                           PmxLayout{2, 1}, PmxLayout{4, 1}),
                         [](const auto& info) {
                             // GoogleTest wants these names unique and made of letters, digits and
                             // underscores. Size and encoding together give one for each row, such
                             // as Index2Utf8.
                             return "Index" + std::to_string(info.param.indexSize) +
                                    (info.param.encoding ? "Utf8" : "Utf16");
                         });

} // namespace
} // namespace VELMORA
