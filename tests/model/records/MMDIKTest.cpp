/*
 * Checks how IK chains are built from PMD records and from the IK part of PMX bones, including
 * damaged input. Both fixtures hold a model and one MMDIK, and each test sets the owner before
 * loading, since bone indices refer to that model. The tests then look at the bone pointers, the
 * clamped loop count and angle, and the link limits. An unknown target or link makes PMD setup
 * fail, while PMX parsing logs it and succeeds.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "model/BoneFixture.h"
#include "model/records/MMDBone.h"
#include "model/records/MMDIK.h"
#include "model/records/MMDModel.h"
#include "support/ByteWriter.h"
#include "support/LogCapture.h"

namespace VELMORA {
namespace {

constexpr f32 kTurn = 6.2831855f;

void ExpectVector(const btVector3& v, f32 x, f32 y, f32 z)
{
    EXPECT_FLOAT_EQ(v.x(), x);
    EXPECT_FLOAT_EQ(v.y(), y);
    EXPECT_FLOAT_EQ(v.z(), z);
}

// A link without limits holds a full turn either way on each axis, not zeros.
void ExpectDefaultLimits(const MMDIKLink& link)
{
    EXPECT_EQ(link.hasLimit, 0);
    ExpectVector(link.minAngles, -kTurn, -kTurn, -kTurn);
    ExpectVector(link.maxAngles, kTurn, kTurn, kTurn);
}

// ---------------------------------------------------------------- PMD

struct PmdIKRecord {
    i16 ik, target;
    u16 loops;
    f32 weight;
    std::vector<i16> links;

    // The fixed part is 2 + 2 + 1 + 2 + 4 = 11 bytes, followed by two bytes per link. Setup looks
    // for the links at kPmdIKRecordSize, so the two must agree.
    std::vector<u8> Bytes() const
    {
        ByteWriter w;
        w.U16(static_cast<u16>(ik)).U16(static_cast<u16>(target)).U8(static_cast<u8>(links.size()));
        w.U16(loops).F32(weight);
        for (i16 l : links)
            w.U16(static_cast<u16>(l));
        return w.bytes;
    }
};

class PmdIKTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        model = MakeBoneModel(5);
        Bone(*model, 2).nameJp = StringW(u"左ひざ");
        Bone(*model, 2).SetNameBytes();
    }

    bool Setup(const PmdIKRecord& r)
    {
        // The buffer is a member, so the pointers stay valid after the call. A chain without links
        // passes null for them.
        bytes = r.Bytes();
        return ik.SetupPMD(bytes.data(), r.links.empty() ? nullptr : bytes.data() + kPmdIKRecordSize);
    }

    std::unique_ptr<MMDModel> model;
    MMDIK ik{nullptr};
    std::vector<u8> bytes;
};

TEST_F(PmdIKTest, ReadsTheRecordAndLimitsKnees)
{
    ik.owner = model.get();
    LogCapture log;
    ASSERT_TRUE(Setup({4, 3, 40, 0.5f, {2, 1}}));
    EXPECT_EQ(ik.ikBone, &Bone(*model, 4));
    EXPECT_EQ(ik.targetBone, &Bone(*model, 3));
    EXPECT_EQ(ik.loopCount, 40u);
    // The PMD weight is in units of π: 0.5 becomes about 1.5708 radians.
    EXPECT_EQ(ik.limitAngle, 0.5f * 3.1415927f);
    ASSERT_EQ(ik.links.Count(), 2u);
    EXPECT_EQ(ik.links[0].bone, &Bone(*model, 2));
    EXPECT_EQ(ik.links[0].hasLimit, 1);
    // The knee turns only about x, from half a degree (0.0087266 radians) to half a turn.
    ExpectVector(ik.links[0].minAngles, 0.0087266f, 0, 0);
    ExpectVector(ik.links[0].maxAngles, 3.1415927f, 0, 0);
    EXPECT_EQ(ik.links[1].bone, &Bone(*model, 1));
    ExpectDefaultLimits(ik.links[1]);
    const u8 wantInIK[] = {0, 1, 1, 1, 1};
    for (u32 i = 0; i < 5; ++i)
        EXPECT_EQ(Bone(*model, i).inIK, wantInIK[i]) << i;
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(PmdIKTest, MissingBonesStayUnsetAndFail)
{
    ik.owner = model.get();
    // Bones 0 to 4 exist. A bad index leaves a null pointer, but the rest of the record is still
    // read and a bad link keeps its slot. Two bad links still give one log line.
    const struct {
        PmdIKRecord record;
        bool ikSet, targetSet;
        std::vector<bool> linkSet;
    } cases[] = {
        {{-1, 3, 1, 1, {1}}, false, true, {true}},
        {{4, 5, 1, 1, {1}}, true, false, {true}},
        {{4, 3, 1, 1, {1, 9, -1}}, true, true, {true, false, false}},
    };
    for (const auto& c : cases) {
        LogCapture log;
        EXPECT_FALSE(Setup(c.record));
        EXPECT_EQ(ik.ikBone != nullptr, c.ikSet);
        EXPECT_EQ(ik.targetBone != nullptr, c.targetSet);
        ASSERT_EQ(ik.links.Count(), c.linkSet.size());
        for (u32 i = 0; i < ik.links.Count(); ++i) {
            EXPECT_EQ(ik.links[i].bone != nullptr, c.linkSet[i]);
            if (!c.linkSet[i])
                ExpectDefaultLimits(ik.links[i]);
        }
        EXPECT_EQ(log.lines.size(), 1u);
    }
}

TEST_F(PmdIKTest, LoopCountAndLimitAngleAreClamped)
{
    ik.owner = model.get();
    // A result that is not finite becomes 0. 1e38 times π is about 3.14e38, still below the f32
    // maximum of about 3.4e38, so it is finite and gets clamped to a full turn instead.
    const struct {
        u16 loops;
        f32 weight;
        u32 wantLoops;
        f32 wantAngle;
    } cases[] = {
        {1000, 1.0f, 1000, 3.1415927f},
        {65535, 1.0f, 1000, 3.1415927f},
        {0, std::numeric_limits<f32>::infinity(), 0, 0.0f},
        {0, std::numeric_limits<f32>::quiet_NaN(), 0, 0.0f},
        {0, 1e38f, 0, kTurn},
        {0, -1e38f, 0, -kTurn},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(Setup({0, 1, c.loops, c.weight, {}}));
        EXPECT_EQ(ik.loopCount, c.wantLoops);
        EXPECT_EQ(ik.limitAngle, c.wantAngle) << c.weight;
        EXPECT_TRUE(std::isfinite(ik.limitAngle));
    }
}

TEST_F(PmdIKTest, SetupStartsFromAnEmptyChain)
{
    ik.owner = model.get();
    ASSERT_TRUE(Setup({4, 3, 40, 0.5f, {2, 1}}));
    // State from an earlier run must not survive a new setup of the same object.
    ik.disabled = 1;
    ik.solvedOnce = 1;
    ASSERT_TRUE(Setup({1, 0, 3, 0.25f, {}}));
    EXPECT_EQ(ik.links.Count(), 0u);
    EXPECT_EQ(ik.ikBone, &Bone(*model, 1));
    EXPECT_EQ(ik.disabled, 0);
    EXPECT_EQ(ik.solvedOnce, 0);
}

// ---------------------------------------------------------------- PMX

class PmxIKTest : public ::testing::TestWithParam<u32> {
protected:
    void SetUp() override
    {
        model = MakeBoneModel(300);
        model->pmxGlobals[5] = static_cast<u8>(GetParam());
    }

    i32 Far(i32 i) const { return GetParam() == 1 ? i : i + 200; }
    u32 Size() const { return GetParam(); }

    bool Parse(const ByteWriter& w)
    {
        stream = w.Stream();
        // The IK bone comes from the caller, not from the bytes. The stream is a member so tests
        // can inspect it afterwards.
        return ik.ParsePMX(&Bone(*model, 0), stream);
    }

    std::unique_ptr<MMDModel> model;
    MMDIK ik{nullptr};
    ByteStream stream;
};

TEST_P(PmxIKTest, ReadsChainAndMirrorsLimits)
{
    ik.owner = model.get();
    ByteWriter w;
    w.Index(Far(7), Size()).I32(20).F32(0.5f).I32(2);
    w.Index(Far(6), Size()).U8(1).F32s({0.1f, -0.2f, 0.3f}).F32s({0.4f, 0.0f, -0.6f});
    w.Index(Far(5), Size()).U8(0);
    LogCapture log;
    ASSERT_TRUE(Parse(w));
    EXPECT_EQ(stream.Remaining(), 0u);
    EXPECT_EQ(ik.ikBone, &Bone(*model, 0));
    EXPECT_EQ(ik.targetBone, &Bone(*model, static_cast<u32>(Far(7))));
    EXPECT_EQ(ik.loopCount, 20u);
    // PMX stores radians, so there is no multiplication by π here.
    EXPECT_EQ(ik.limitAngle, 0.5f);
    ASSERT_EQ(ik.links.Count(), 2u);
    const MMDIKLink& limited = ik.links[0];
    EXPECT_EQ(limited.bone, &Bone(*model, static_cast<u32>(Far(6))));
    EXPECT_EQ(limited.hasLimit, 1);
    // x and y are negated, which turns a lower bound into an upper one, so they also swap: x 0.1
    // to 0.4 becomes -0.4 to -0.1, and y -0.2 to 0 becomes 0 to 0.2. z is kept as read, even
    // though 0.3 is above -0.6.
    ExpectVector(limited.minAngles, -0.4f, 0.0f, 0.3f);
    ExpectVector(limited.maxAngles, -0.1f, 0.2f, -0.6f);
    EXPECT_FALSE(std::signbit(limited.minAngles.y())); // a negated zero stays +0
    EXPECT_EQ(limited.minAngles.w(), 0.0f);
    EXPECT_EQ(ik.links[1].bone, &Bone(*model, static_cast<u32>(Far(5))));
    ExpectDefaultLimits(ik.links[1]);
    for (i32 i : {0, Far(7), Far(6), Far(5)})
        EXPECT_EQ(Bone(*model, static_cast<u32>(i)).inIK, 1) << i;
    EXPECT_EQ(Bone(*model, 1).inIK, 0);
    EXPECT_TRUE(log.lines.empty());
}

TEST_P(PmxIKTest, MissingTargetAndLinksAreLoggedOncePerChain)
{
    ik.owner = model.get();
    model->bones.Resize(10);
    ByteWriter w;
    w.Index(-1, Size()).I32(1).F32(1).I32(4);
    w.Index(12, Size()).U8(0);
    w.Index(3, Size()).U8(0);
    w.Index(-1, Size()).U8(0);
    w.Index(13, Size()).U8(0);
    LogCapture log;
    ASSERT_TRUE(Parse(w));
    EXPECT_EQ(ik.targetBone, nullptr);
    ASSERT_EQ(ik.links.Count(), 4u);
    EXPECT_EQ(ik.links[0].bone, nullptr);
    EXPECT_EQ(ik.links[1].bone, &Bone(*model, 3));
    EXPECT_EQ(ik.links[2].bone, nullptr);
    EXPECT_EQ(ik.links[3].bone, nullptr);
    // The target and the first bad link get their own lines; a single total then covers the chain,
    // however many links are bad.
    EXPECT_EQ(log.lines, (std::vector<std::string>{
                             "Warning: IK is nothing targetBoneID(-1).",
                             "Warning: IKLink nothing boneID(12).",
                             "Warning: IKLink nothing boneID: 3 links of this chain name no bone (first: link 0).",
                         }));
}

TEST_P(PmxIKTest, LinkCountBeyondTheBytesFailsBeforeAllocating)
{
    ik.owner = model.get();
    // The smallest link takes Size() + 1 bytes and only one follows, so even a count of 2 must be
    // refused before room is reserved.
    for (i32 count : {0x7FFFFFFF, 2}) {
        ByteWriter w;
        w.Index(1, Size()).I32(1).F32(1).I32(count);
        w.Index(2, Size()).U8(0); // room for one link only
        LogCapture log;
        EXPECT_FALSE(Parse(w));
        EXPECT_TRUE(stream.failed);
        EXPECT_EQ(ik.links.Count(), 0u);
        EXPECT_EQ(ik.links.Capacity(), 0u);
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_EQ(log.lines[0].rfind("Error: MMDIK: IK link count", 0), 0u);
    }
}

// A negative count is treated as zero links and logged once.
TEST_P(PmxIKTest, NegativeLinkCountReadsNoLinks)
{
    ik.owner = model.get();
    ByteWriter w;
    w.Index(1, Size()).I32(1).F32(1).I32(-3);
    LogCapture log;
    EXPECT_TRUE(Parse(w));
    EXPECT_EQ(ik.links.Count(), 0u);
    EXPECT_EQ(log.lines.size(), 1u);
}

TEST_P(PmxIKTest, LoopCountAndLimitAngleAreClamped)
{
    ik.owner = model.get();
    // A loop count out of range costs a log line, but clamping the angle alone does not, as the
    // -100 radians row shows.
    const struct {
        i32 loops;
        u32 angleBits;
        u32 wantLoops;
        f32 wantAngle;
        size_t wantLines;
    } cases[] = {
        {1000, 0x3F000000u, 1000, 0.5f, 0},  // in range
        {-5, 0x42C80000u, 0, kTurn, 1},      // negative loops; 100 radians
        {5000, 0x7FC00000u, 1000, 0.0f, 1},  // NaN angle
        {0, 0xC2C80000u, 0, -kTurn, 0},      // -100 radians
    };
    for (const auto& c : cases) {
        ByteWriter w;
        w.Index(1, Size()).I32(c.loops).Bits(c.angleBits).I32(0);
        LogCapture log;
        ASSERT_TRUE(Parse(w));
        EXPECT_EQ(ik.loopCount, c.wantLoops) << c.loops;
        EXPECT_EQ(ik.limitAngle, c.wantAngle) << c.loops;
        EXPECT_EQ(log.lines.size(), c.wantLines) << c.loops;
    }
}

TEST_P(PmxIKTest, NonFiniteLimitComponentsBecomeZero)
{
    ik.owner = model.get();
    ByteWriter w;
    w.Index(1, Size()).I32(1).F32(1).I32(1);
    // The lower angles are (infinity, 0.5, NaN) and the upper (1, 2, 3). Values that are not
    // finite count as 0, and mirroring then gives x -1 to 0, y -2 to -0.5 and z 0 to 3. The flag 2
    // is stored as 1.
    w.Index(2, Size()).U8(2).Bits(0x7F800000u).F32(0.5f).Bits(0xFFC00000u).F32s({1, 2, 3});
    ASSERT_TRUE(Parse(w));
    EXPECT_EQ(ik.links[0].hasLimit, 1);
    ExpectVector(ik.links[0].minAngles, -1, -2, 0);
    ExpectVector(ik.links[0].maxAngles, 0, -0.5f, 3);
}

TEST_P(PmxIKTest, ShortPartFails)
{
    ik.owner = model.get();
    ByteWriter w;
    // The bytes end after the loop count, leaving no angle or link count.
    w.Index(1, Size()).I32(1);
    EXPECT_FALSE(Parse(w));
    EXPECT_TRUE(stream.failed);
}

INSTANTIATE_TEST_SUITE_P(IndexSizes, PmxIKTest, ::testing::Values(1u, 2u, 4u),
                         [](const auto& info) { return "Index" + std::to_string(info.param); });

} // namespace
} // namespace VELMORA
