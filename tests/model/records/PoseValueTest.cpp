/*
 * Checks the flagged pose value and the Slerp used on quaternions. A pose value carries four
 * numbers and an identity flag, and multiplication looks at the flag before the numbers. Expected
 * results come from Bullet's own quaternion arithmetic or from rotations about Y, whose angles can
 * be added by hand.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "model/records/PoseValue.h"

namespace VELMORA {
namespace {

PoseValue Rotation(f32 x, f32 y, f32 z, f32 w)
{
    PoseValue p;
    p.value[0] = x;
    p.value[1] = y;
    p.value[2] = z;
    p.value[3] = w;
    // The flag is cleared so that the four numbers count; with it set, Multiply would skip them.
    p.identity = 0;
    return p;
}

btQuaternion AboutY(f32 degrees)
{
    // Bullet takes the full angle in radians and stores half of it, so 90 degrees gives about (0,
    // 0.707, 0, 0.707).
    return btQuaternion(btVector3(0, 1, 0), degrees * 3.14159265f / 180.0f);
}

void ExpectQuat(const btQuaternion& q, const btQuaternion& want, f32 tolerance = 1e-6f)
{
    // Compares component by component, so q and -q count as different although they are the same
    // rotation. This lets the tests pin the sign of a result as well.
    EXPECT_NEAR(q.x(), want.x(), tolerance);
    EXPECT_NEAR(q.y(), want.y(), tolerance);
    EXPECT_NEAR(q.z(), want.z(), tolerance);
    EXPECT_NEAR(q.w(), want.w(), tolerance);
}

void ExpectValue(const PoseValue& p, f32 x, f32 y, f32 z, f32 w, u8 identity)
{
    EXPECT_FLOAT_EQ(p.value[0], x);
    EXPECT_FLOAT_EQ(p.value[1], y);
    EXPECT_FLOAT_EQ(p.value[2], z);
    EXPECT_FLOAT_EQ(p.value[3], w);
    EXPECT_EQ(p.identity, identity);
}

TEST(PoseValueTest, ZeroAndIdentity)
{
    PoseValue p = Rotation(1, 2, 3, 4);
    p.SetZero();
    // All zeros is not a rotation, yet the flag is set, so in a product this value acts as
    // identity.
    ExpectValue(p, 0, 0, 0, 0, 1);
    p = Rotation(1, 2, 3, 4);
    p.SetIdentity();
    ExpectValue(p, 0, 0, 0, 1, 1);
}

TEST(PoseValueTest, MultiplyFollowsTheIdentityFlags)
{
    const PoseValue a = Rotation(0, 0.6f, 0, 0.8f);
    const PoseValue b = Rotation(0.6f, 0, 0, 0.8f);
    // A slot flagged identity is skipped even when its value is not one.
    PoseValue flaggedJunk = Rotation(5, 5, 5, 5);
    flaggedJunk.identity = 1;

    ExpectValue(PoseValue::Multiply(PoseValue::Identity(), PoseValue::Identity()), 0, 0, 0, 1, 1);
    // The product of two flagged values is a proper identity, not a copy of the numbers in either
    // one.
    ExpectValue(PoseValue::Multiply(flaggedJunk, flaggedJunk), 0, 0, 0, 1, 1);
    ExpectValue(PoseValue::Multiply(flaggedJunk, b), 0.6f, 0, 0, 0.8f, 0);
    ExpectValue(PoseValue::Multiply(a, flaggedJunk), 0, 0.6f, 0, 0.8f, 0);

    // The order matters: a * b is (0.48, 0.48, -0.36, 0.64), while b * a would have +0.36 as z.
    const btQuaternion want = (btQuaternion(0, 0.6f, 0, 0.8f) * btQuaternion(0.6f, 0, 0, 0.8f)).normalized();
    const PoseValue ab = PoseValue::Multiply(a, b);
    ExpectValue(ab, want.x(), want.y(), want.z(), want.w(), 0);
}

TEST(PoseValueTest, MultiplyInPlace)
{
    const PoseValue b = Rotation(0.6f, 0, 0, 0.8f);
    PoseValue p = PoseValue::Identity();
    p.MultiplyInPlace(PoseValue::Identity());
    ExpectValue(p, 0, 0, 0, 1, 1);
    p.MultiplyInPlace(b); // identity takes the other's values
    ExpectValue(p, 0.6f, 0, 0, 0.8f, 0);
    // The raw product is (0, 1.2, 1.6, 0) with length 2, and normalising gives (0, 0.6, 0.8, 0).
    PoseValue q = Rotation(0, 0, 2, 0); // not unit: the product is normalised
    q.MultiplyInPlace(b);
    ExpectValue(q, 0, 0.6f, 0.8f, 0, 0);
    q.MultiplyInPlace(PoseValue::Identity());
    ExpectValue(q, 0, 0.6f, 0.8f, 0, 0);
}

TEST(SlerpTest, EndsMiddleAndExtrapolation)
{
    const btQuaternion id = btQuaternion::getIdentity();
    const btQuaternion b = AboutY(90);
    ExpectQuat(Slerp(id, b, 0), id);
    ExpectQuat(Slerp(id, b, 1), b);
    ExpectQuat(Slerp(id, b, 0.5f), AboutY(45));
    ExpectQuat(Slerp(id, b, 2), AboutY(180), 1e-5f); // rates above 1 go on
}

TEST(SlerpTest, OppositeHemispheresTakeTheShorterWay)
{
    const btQuaternion a = AboutY(10);
    const btQuaternion b = AboutY(100);
    // Negating all four numbers keeps the rotation but makes the dot product with a negative.
    // Slerp has to flip one end, and since the signs are compared it must be the second: halfway
    // from 10 to 100 degrees is then 55.
    const btQuaternion minusB(-b.x(), -b.y(), -b.z(), -b.w());
    ExpectQuat(Slerp(a, minusB, 0.5f), Slerp(a, b, 0.5f));
    ExpectQuat(Slerp(a, b, 0.5f), AboutY(55));
}

TEST(SlerpTest, DegenerateInputsReturnTheFirst)
{
    const btQuaternion a = AboutY(30);
    const btQuaternion minusA(-a.x(), -a.y(), -a.z(), -a.w());
    const struct {
        const char* what;
        btQuaternion b;
    } cases[] = {
        {"same", a},
        {"opposite sign", minusA},
        {"zero", btQuaternion(0, 0, 0, 0)},
        {"tiny", btQuaternion(0, 1e-30f, 0, 0)},
    };
    for (const auto& c : cases) {
        const btQuaternion r = Slerp(a, c.b, 0.25f);
        // Exact comparison: the first input must come back unchanged, not recomputed with
        // rounding.
        EXPECT_EQ(r.x(), a.x()) << c.what;
        EXPECT_EQ(r.y(), a.y()) << c.what;
        EXPECT_EQ(r.z(), a.z()) << c.what;
        EXPECT_EQ(r.w(), a.w()) << c.what;
    }
    const btQuaternion zero(0, 0, 0, 0);
    const btQuaternion r = Slerp(zero, a, 0.5f);
    // A NaN from dividing by the zero length would fail this comparison.
    EXPECT_EQ(r.w(), 0.0f);
}

} // namespace
} // namespace VELMORA
