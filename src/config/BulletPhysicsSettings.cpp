/*
 * Runs defaults, parsing, merging and printing from one table that ties an element name to a
 * member, its default and its rule for being unset. The constructor marks the keys unset, Parse
 * fills in those the element gives, and Merge lays the keys another record set over this one.
 * Validate turns what is still unset into defaults and then clamps three of the values. A record
 * to be merged over another should keep its unset markers until then, because they tell absent
 * keys from given ones.
 */
#include "config/BulletPhysicsSettings.h"

namespace VELMORA {
namespace {

using B = BulletPhysicsSettings;

// The element name is the member's own name, so the two cannot differ.
#define INT_KEY(member, value) IntSetting(#member, &B::member, value)
// REAL_KEY(rigidBodyMassRate, 1.0) becomes RealSetting("rigidBodyMassRate", &B::rigidBodyMassRate,
// 1.0).
#define REAL_KEY(member, value) RealSetting(#member, &B::member, value)

// The two rows with an UnsetRule have markers of their own: a gravityScale of -5 is a set value,
// while other reals count as unset when negative. Undumped keeps a key out of Print.
constexpr SettingKey<BulletPhysicsSettings> kKeys[] = {
    INT_KEY(enabled, 1),
    IntSetting("framePerSecond", &B::framePerSecond, 60, UnsetRule::kBelowOne),
    RealSetting("gravityScale", &B::gravityScale, 10.0, UnsetRule::kAbove9999),
    INT_KEY(worldSolverInfoNumIterations, 0),
    INT_KEY(worldSolverInfoSplitImpulse, 1),
    INT_KEY(worldAddFloorPlane, 1),
    INT_KEY(rigidBodyIsForceBoneAlignment, 1),
    INT_KEY(rigidBodyIsAdditionalDamping, 1),
    INT_KEY(rigidBodyIsEnableSleeping, 1),
    INT_KEY(rigidBodyIsUseCcd, 1),
    Undumped(REAL_KEY(rigidBodyCcdMotionThreshold, 1.0)),
    Undumped(REAL_KEY(rigidBodyShapeScale, 1.0)),
    REAL_KEY(rigidBodyMassRate, 1.0),
    REAL_KEY(rigidBodyLinearDampingRate, 1.0),
    REAL_KEY(rigidBodyAngularDampingRate, 1.0),
    REAL_KEY(rigidBodyRestitutionRate, 1.0),
    REAL_KEY(rigidBodyFrictionRate, 1.0),
    REAL_KEY(rigidBodyAntiJitterRate, 1.0),
    REAL_KEY(rigidBodyAntiJitterRateOnKinematic, 1.0),
    REAL_KEY(rigidBodyPreBoneAlignmentLimitLength, 0.01),
    REAL_KEY(rigidBodyPreBoneAlignmentLossRate, 0.01),
    REAL_KEY(rigidBodyPostBoneAlignmentLimitLength, 0.01),
    REAL_KEY(rigidBodyPostBoneAlignmentLossRate, 0.01),
    REAL_KEY(rigidBodyLinearDampingLossRate, 0.0),
    REAL_KEY(rigidBodyLinearDampingLimit, -1.0),
    REAL_KEY(rigidBodyAngularDampingLossRate, 0.0),
    REAL_KEY(rigidBodyAngularDampingLimit, -1.0),
    REAL_KEY(rigidBodyLinearVelocityLimit, 10.0),
    REAL_KEY(rigidBodyAngularVelocityLimit, -1.0),
    INT_KEY(rigidBodyIsUseForceAngularVelocityLimit, 1),
    INT_KEY(rigidBodyIsUseForceAngularAccelerationLimit, 1),
    REAL_KEY(rigidBodyForceAngularVelocityLimit, 600.0),
    INT_KEY(rigidBodyIsAdditionalCollider, 0),
    REAL_KEY(rigidBodyAdditionalColliderBias, 0.99),
    INT_KEY(rigidBodyIsForceTranslate, 1),
    REAL_KEY(jointRootAdditionalLimitAngle, 180.0),
    REAL_KEY(jointAdditionalLimitAngle, 180.0),
    INT_KEY(jointAdditionalLimitForcibly, 0),
};

#undef INT_KEY
#undef REAL_KEY

// A new member needs a row above and this count raised: the constructor sets members through the
// table alone, so one without a row would start uninitialized.
static_assert(sizeof kKeys / sizeof kKeys[0] == 38);

// Each frame asks for framePerSecond / 30 physics steps of the solver's
// iterations each; gravity is 9.8 x gravityScale in single precision. Held
// after validation, when a value on the unset side of framePerSecond (below
// 1) or gravityScale (above 9999) has already become the default: only the
// other side is ever clamped.
constexpr SettingRange<BulletPhysicsSettings> kRanges[] = {
    IntRange("framePerSecond", &BulletPhysicsSettings::framePerSecond, 1, 1000),
    IntRange("worldSolverInfoNumIterations", &BulletPhysicsSettings::worldSolverInfoNumIterations, INT32_MIN, 1000),
    RealRange("gravityScale", &BulletPhysicsSettings::gravityScale, -9999.0, 9999.0),
};

} // namespace

SettingTable<BulletPhysicsSettings> BulletPhysicsSettings::Keys() { return kKeys; }

BulletPhysicsSettings::BulletPhysicsSettings() { UnsetSettings(*this, Keys()); }

void BulletPhysicsSettings::Validate()
{
    ValidateSettings(*this, Keys());
    // Defaults come first: a framePerSecond of 0 becomes 60 and is left there, while 5000 counts
    // as set and is cut to 1000 here.
    ClampSettings<BulletPhysicsSettings>(*this, kRanges);
}

void BulletPhysicsSettings::Merge(const BulletPhysicsSettings& other)
{
    // Keys that other leaves unset thus keep this record's value or its default. What other does
    // set is overlaid without a clamp, so Validate has to run again after the last merge.
    Validate();
    OverlaySettings(*this, other, Keys());
}

bool BulletPhysicsSettings::Parse(XMLReader& reader, Array<UnsetValueNote>* unsetValues)
{
    return ParseSettings(*this, Keys(), "bulletPhysics", reader, unsetValues);
}

void BulletPhysicsSettings::Print() const { PrintSettings(*this, Keys(), "bulletPhysics", 44); }

} // namespace VELMORA
