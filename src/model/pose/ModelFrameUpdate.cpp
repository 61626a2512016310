#include "model/records/MMDModel.h"

#include "config/XMLConfig.h"
#include "model/records/MMDBone.h"
#include "model/records/MMDIK.h"
#include "model/physics/MMDJoint.h"
#include "model/physics/MMDRigidBody.h"
#include "model/physics/PhysicsStep.h"
#include "model/physics/PhysicsWorld.h"
#include "model/physics/RigidBodyContact.h"

namespace VELMORA {

namespace {

constexpr u32 kFilePmd = 1;
constexpr u32 kFilePmx = 2;
// The warm-up and the bake's pre-roll advance in 30 fps frames.
constexpr f32 kWarmUpFrameTime = 0.033333335f;

// One PMX bone pass. A bone of the other pass would return at once; the
// flag test here spares the call for each of them, twice per physics step.
void RunPmxPass(const Array<std::shared_ptr<MMDBone>>& bones, u8 afterPhysics)
{
    for (const std::shared_ptr<MMDBone>& bone : bones)
        if (((bone->flags & kBoneTransformAfterPhysics) ? 1 : 0) == afterPhysics)
            bone->UpdateTransform();
}

} // namespace

void MMDModel::SetupPhysics(const XMLConfig& config)
{
    // The reader copied the settings before the entry fixed the effective
    // scale; the limits given in export units must use the fixed one.
    settings.vertexScale = config.globalSettings.vertexScale;
    settings.importScale = config.globalSettings.importScale;
    for (const std::shared_ptr<MMDJoint>& joint : joints)
        joint->DestroyConstraint();
    for (const std::shared_ptr<MMDRigidBody>& body : rigidBodies)
        body->DestroyBody();
    for (const std::shared_ptr<MMDBone>& bone : sortedBones)
        bone->ResetPose();
    for (const std::shared_ptr<MMDRigidBody>& body : rigidBodies) {
        body->CreateBody();
        body->AddToWorld();
    }
    for (const std::shared_ptr<MMDJoint>& joint : joints) {
        joint->CreateConstraint(config);
        joint->AddToWorld();
    }
}

void MMDModel::UpdateBones()
{
    if (fileType == kFilePmd) {
        pmdAfterIKPass = 0;
        for (const std::shared_ptr<MMDBone>& bone : sortedBones)
            bone->UpdateTransform();
        if (ikEnabled) {
            for (const std::shared_ptr<MMDIK>& ik : iks)
                ik->Solve();
            pmdAfterIKPass = 1;
            for (const std::shared_ptr<MMDBone>& bone : sortedBones)
                bone->UpdateTransform();
        }
    } else if (fileType == kFilePmx) {
        pmxAfterPhysicsPass = 0;
        RunPmxPass(sortedBones, pmxAfterPhysicsPass);
    }
    if (physicsEnabled) {
        for (const std::shared_ptr<MMDRigidBody>& body : rigidBodies)
            body->SyncFrozenToBone();
        for (const std::shared_ptr<MMDRigidBody>& body : dynamicRigidBodies)
            body->PreBoneAlignment();
    }
}

void MMDModel::UpdatePhysics(f32 dt)
{
    if (physicsEnabled && dt > 0) {
        for (const std::shared_ptr<MMDRigidBody>& body : rigidBodies)
            body->SaveTransform();
        for (const std::shared_ptr<MMDRigidBody>& body : dynamicRigidBodies)
            body->PostBoneAlignment(dt);
        if (physicsSettings.rigidBodyIsAdditionalCollider != 0)
            RunContactPass(*this);
        for (const std::shared_ptr<MMDRigidBody>& body : dynamicRigidBodies)
            body->EndContactPass();
        for (const std::shared_ptr<MMDRigidBody>& body : dynamicRigidBodies) {
            if (!body->bone || body->noBone || body->mode == 0 || body->freezeListed)
                continue;
            if (body->frozen) {
                body->bone->ResetAntiJitter();
            } else {
                // The body's own pose: the bone's world may already carry
                // the smoothing of a parent evaluated before it.
                body->bone->ApplyAntiJitter(body->savedTransform * body->inverseLocalTransform, body->onKinematic);
                body->onKinematic = 0;
            }
        }
    }
    if (fileType == kFilePmx) {
        pmxAfterPhysicsPass = 1;
        RunPmxPass(sortedBones, pmxAfterPhysicsPass);
    }
}

void MMDModel::BeginWarmUp()
{
    for (const std::shared_ptr<MMDBone>& bone : bones)
        bone->CaptureWarmUpPose();
    for (const std::shared_ptr<MMDBone>& bone : sortedBones)
        bone->ClearMotion();
    UpdateBones();
    if (physicsEnabled && physicsWorld)
        StepWorldFrame(*physicsWorld);
    UpdatePhysics(kWarmUpFrameTime);
}

void MMDModel::WarmUpPhysics(const XMLConfig& config)
{
    // 64-bit: the setting may be any integer the configuration holds.
    const i64 n = static_cast<i64>(config.globalSettings.animAwakeWaitingTime) * 30;
    if (n < 1)
        return;
    // A single step goes straight to the target (1 / (n - 1) would divide
    // by zero).
    const f32 inverse = n > 1 ? 1.0f / static_cast<f32>(n - 1) : 0.0f;
    for (i64 i = 0; i < n; ++i) {
        const f32 t = n > 1 ? static_cast<f32>(i) * inverse : 1.0f;
        for (const std::shared_ptr<MMDBone>& bone : sortedBones)
            bone->ClearMotion();
        for (const std::shared_ptr<MMDBone>& bone : sortedBones)
            bone->ApplyWarmUpPose(t);
        for (const std::shared_ptr<MMDBone>& bone : sortedBones)
            bone->ComposeMotion();
        UpdateBones();
        if (physicsWorld)
            StepWorldFrame(*physicsWorld);
        UpdatePhysics(kWarmUpFrameTime);
    }
}

} // namespace VELMORA
