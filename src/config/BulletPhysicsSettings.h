#pragma once

#include "config/SettingsTable.h"
#include "config/XMLReader.h"
#include "foundation/Types.h"

namespace VELMORA {

// The `bulletPhysics` section: the physics world and the rigid-body tuning.
// Member names are the element names of the configuration files. Unset
// markers: i32 -1, f64 negative, framePerSecond below 1, gravityScale above
// 9999.0. A limit whose default is -1.0 (off) cannot be set negative.
struct BulletPhysicsSettings {
    i32 enabled;
    i32 framePerSecond;
    f64 gravityScale;
    i32 worldSolverInfoNumIterations;
    i32 worldSolverInfoSplitImpulse;
    i32 worldAddFloorPlane;
    i32 rigidBodyIsForceBoneAlignment;
    i32 rigidBodyIsAdditionalDamping;
    i32 rigidBodyIsEnableSleeping;
    i32 rigidBodyIsUseCcd;
    f64 rigidBodyCcdMotionThreshold;
    f64 rigidBodyShapeScale;
    f64 rigidBodyMassRate;
    f64 rigidBodyLinearDampingRate;
    f64 rigidBodyAngularDampingRate;
    f64 rigidBodyRestitutionRate;
    f64 rigidBodyFrictionRate;
    f64 rigidBodyAntiJitterRate;
    f64 rigidBodyAntiJitterRateOnKinematic;
    f64 rigidBodyPreBoneAlignmentLimitLength;
    f64 rigidBodyPreBoneAlignmentLossRate;
    f64 rigidBodyPostBoneAlignmentLimitLength;
    f64 rigidBodyPostBoneAlignmentLossRate;
    f64 rigidBodyLinearDampingLossRate;
    f64 rigidBodyLinearDampingLimit;
    f64 rigidBodyAngularDampingLossRate;
    f64 rigidBodyAngularDampingLimit;
    f64 rigidBodyLinearVelocityLimit;
    f64 rigidBodyAngularVelocityLimit;
    i32 rigidBodyIsUseForceAngularVelocityLimit;
    i32 rigidBodyIsUseForceAngularAccelerationLimit;
    f64 rigidBodyForceAngularVelocityLimit;
    i32 rigidBodyIsAdditionalCollider;
    f64 rigidBodyAdditionalColliderBias;
    i32 rigidBodyIsForceTranslate;
    f64 jointRootAdditionalLimitAngle;
    f64 jointAdditionalLimitAngle;
    i32 jointAdditionalLimitForcibly;

    // Every key unset.
    BulletPhysicsSettings();

    // Every unset key takes its default.
    void Validate();
    // Validates this record, then copies every key that `other` set.
    void Merge(const BulletPhysicsSettings& other);
    // Reads the `bulletPhysics` element at which the reader stands: false
    // (nothing consumed) for another element or when the document ends
    // inside it; true at its end tag. A framePerSecond or gravityScale
    // given on its unset side is noted in `unsetValues`, when given.
    bool Parse(XMLReader& reader, Array<UnsetValueNote>* unsetValues = nullptr);
    // "<bulletPhysics>", one line per key except rigidBodyCcdMotionThreshold
    // and rigidBodyShapeScale, "</bulletPhysics>".
    void Print() const;

    // The keys in record order.
    static SettingTable<BulletPhysicsSettings> Keys();
};

} // namespace VELMORA
