/*
 * Moves a bone's motion and morph pose into a stored warm-up target, then feeds that target back
 * in as motion, scaled by t, so capture has to come before apply.
 */
#include "model/records/MMDBone.h"

#include "foundation/Memory.h"
#include "model/pose/PoseMath.h"

namespace VELMORA {

void MMDBone::CaptureWarmUpPose()
{
    if (!hasMotion || IsPhysicsDriven())
        return;
    warmUpCaptured = 1;
    WarmUpTarget& target = GetOrMake(warmUp);
    target.warmUpTranslation = SumTranslations(UsableTranslation(motionTranslation), UsableTranslation(morphTranslation));
    target.warmUpRotation = PoseValue::Multiply(UsableRotation(motionRotation), UsableRotation(morphRotation));
    // Cleared only after both sums are taken, since the target is built from these slots.
    motionTranslation.SetZero();
    morphTranslation.SetZero();
    motionRotation.SetIdentity();
    morphRotation.SetIdentity();
}

void MMDBone::ApplyWarmUpPose(f32 t)
{
    if (!warmUpCaptured || IsPhysicsDriven())
        return;
    hasMotion = 1;
    const btVector3 target = ToVector(warmUp->warmUpTranslation);
    // At t 0.5 a translation of 4 gives 2.
    motionTranslation = TranslationValue(target * t);
    motionRotation = RotationValue(Slerp(btQuaternion::getIdentity(), ToQuaternion(warmUp->warmUpRotation), t));
    morphTranslation.SetZero();
    morphRotation.SetIdentity();
}

} // namespace VELMORA
