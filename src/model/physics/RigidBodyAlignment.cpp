#include "model/physics/MMDRigidBody.h"

#include <algorithm>
#include <cmath>

#include "foundation/Log.h"
#include "model/records/MMDBone.h"
#include "model/records/MMDModel.h"
#include "model/physics/PhysicsInputs.h"

namespace VELMORA {

namespace {

constexpr f32 kDegreesToRadians = 0.017453292f;
// Axes closer than this to each other, or shorter, give no direction.
constexpr f32 kMinAxisDot = 0.01f;
// A turn below this (radians) is no turn to scale a spin by.
constexpr f32 kTurnEpsilon = 1e-4f;

// v clamped to the range between a and b, whichever is the lower.
f32 ClampBetween(f32 v, f32 a, f32 b)
{
    const f32 lo = std::min(a, b), hi = std::max(a, b);
    return v < lo ? lo : (v > hi ? hi : v);
}

btVector3 ClampComponents(const btVector3& v, f32 limit)
{
    return btVector3(ClampBetween(v.x(), -limit, limit), ClampBetween(v.y(), -limit, limit),
                     ClampBetween(v.z(), -limit, limit));
}

// x * 0 is zero for every finite x and NaN otherwise: the sum tells
// whether all are finite, without a branch per component.
f32 ZeroIfFinite(const btVector3& v) { return v.x() * 0.0f + v.y() * 0.0f + v.z() * 0.0f; }

f32 ZeroIfFinite(const btTransform& t)
{
    const btMatrix3x3& b = t.getBasis();
    return ZeroIfFinite(b[0]) + ZeroIfFinite(b[1]) + ZeroIfFinite(b[2]) + ZeroIfFinite(t.getOrigin());
}

bool IsFinite(const btTransform& t) { return ZeroIfFinite(t) == 0.0f; }

// The axis of the last step carried on by the same turn: the cosine of
// twice the last step's angle between `last` and `secondLast`.
f32 DoubledTurnCosine(const btVector3& secondLast, const btVector3& last)
{
    const btVector3 e = last * (2 * secondLast.dot(last)) - secondLast;
    const btVector3 f = e * (2 * last.dot(e)) - last;
    return f.dot(last);
}

// The angle of the turn that carries basis a to basis b.
f32 TurnAngle(const btMatrix3x3& a, const btMatrix3x3& b)
{
    const btMatrix3x3 turn = b.transposeTimes(a);
    const f32 c = ClampBetween((turn[0][0] + turn[1][1] + turn[2][2] - 1) * 0.5f, -1, 1);
    return std::acos(c);
}

// Turns `to` back toward `from` so that their cosine is at least c.
btVector3 LimitAxis(const btVector3& to, const btVector3& from, f32 c, bool& limited)
{
    const f32 d = to.dot(from);
    if (!(d < c))
        return to;
    limited = true;
    if (!(d > kMinAxisDot))
        return from;
    const f32 r = c / d;
    const f32 s = std::sqrt(1 - c * c) / std::sqrt(r * r - c * c);
    return (to * r - from * c) * s + from * c;
}

} // namespace

void MMDRigidBody::SyncFrozenToBone()
{
    if (!bone || noBone)
        return;
    if (mode == 0 || freezeListed || !frozen || !body)
        return;
    const btTransform t = bone->GetWorldTransform() * localTransform;
    body->setLinearVelocity(btVector3(0, 0, 0));
    body->setAngularVelocity(btVector3(0, 0, 0));
    body->clearForces();
    body->setCenterOfMassTransform(t);
}

void MMDRigidBody::PreBoneAlignment()
{
    if (!body || !bone || noBone || !owner || mode == 0 || freezeListed || frozen)
        return;
    const BulletPhysicsSettings& s = owner->physicsSettings;
    btTransform S = body->getWorldTransform();
    btTransform B = S * inverseLocalTransform;
    if (LimitBoneAlignment(S, B, static_cast<f32>(s.rigidBodyPreBoneAlignmentLimitLength),
                           static_cast<f32>(s.rigidBodyPreBoneAlignmentLossRate)))
        body->setCenterOfMassTransform(S);
    bone->SetWorldTransform(B);
}

void MMDRigidBody::SaveTransform()
{
    if (!body)
        return;
    const f32 zero = ZeroIfFinite(body->getWorldTransform()) + ZeroIfFinite(body->getLinearVelocity()) +
                     ZeroIfFinite(body->getAngularVelocity());
    if (!(zero == 0.0f))
        RecoverNonFinite();
    savedTransform = body->getWorldTransform();
}

void MMDRigidBody::RecoverNonFinite()
{
    btTransform t = btTransform::getIdentity();
    if (bone)
        t = bone->GetWorldTransform() * localTransform;
    if (!IsFinite(t))
        t = btTransform::getIdentity();
    body->setLinearVelocity(btVector3(0, 0, 0));
    body->setAngularVelocity(btVector3(0, 0, 0));
    body->clearForces();
    body->setCenterOfMassTransform(t);
    if (!IsKinematic() && motionState)
        motionState->setWorldTransform(t);
    // Bullet takes a body whose bounds overflow out of the simulation.
    body->forceActivationState(DISABLE_DEACTIVATION);
    if (!nonFiniteLogged) {
        nonFiniteLogged = 1;
        LogPrintfW(kLogConsole, u"[Warning] RigidBody %d (%s): non-finite pose after the physics step; reset onto its bone.",
                   index, nameJp.CStr());
    }
}

void MMDRigidBody::PostBoneAlignment(f32 dt)
{
    if (!bone || noBone || !owner || mode == 0 || freezeListed || frozen)
        return;
    const BulletPhysicsSettings& s = owner->physicsSettings;
    btTransform& S = savedTransform;
    btTransform B = S * inverseLocalTransform;
    LimitVelocity();
    if (LimitBoneAlignment(S, B, static_cast<f32>(s.rigidBodyPostBoneAlignmentLimitLength),
                           static_cast<f32>(s.rigidBodyPostBoneAlignmentLossRate)))
        pendingBodyWrite = 1;
    if (LimitAngularVelocity(S, B, dt))
        pendingBodyWrite = 1;
    bone->SetWorldTransform(B);
}

void MMDRigidBody::LimitVelocity()
{
    if (!body || !owner)
        return;
    if (linearVelocityLimit >= 0) {
        const f32 limit = linearVelocityLimit * ExportUnitFactor(owner->settings.vertexScale, owner->settings.importScale);
        body->setLinearVelocity(ClampComponents(body->getLinearVelocity(), limit));
    }
    if (angularVelocityLimit >= 0) {
        const f32 limit = angularVelocityLimit * kDegreesToRadians;
        body->setAngularVelocity(ClampComponents(body->getAngularVelocity(), limit));
    }
}

bool MMDRigidBody::LimitBoneAlignment(btTransform& S, btTransform& B, f32 limit, f32 loss)
{
    const f32 keep = ClampBetween(1 - loss, 0, 1);
    if (!owner || !bone || !bone->parent || !(limit >= 0))
        return false;
    const btTransform& W = bone->parent->GetWorldTransform();
    const btVector3 rest = bone->offsetFromParent;
    const btVector3 deviation = W.getBasis().transpose() * (B.getOrigin() - W.getOrigin()) - rest;
    const f32 allowed = limit * ExportUnitFactor(owner->settings.vertexScale, owner->settings.importScale);
    const f32 length = deviation.length();
    if (!(length > allowed))
        return false;
    const btVector3 kept = deviation * (allowed / length) * keep;
    const btVector3 P = W.getBasis() * (rest + kept) + W.getOrigin();
    S.getOrigin() += P - B.getOrigin();
    B.setOrigin(P);
    return true;
}

bool MMDRigidBody::LimitAngularVelocity(btTransform& S, btTransform& B, f32 dt)
{
    if (!owner || !bone || useForceAngularVelocityLimit == 0 || !(dt > 0) || !bone->parent || !bone->antiJitter ||
        !bone->antiJitter->antiJitterValid)
        return false;
    const AntiJitterHistory& history = *bone->antiJitter;
    const f32 angle = forceAngularVelocityLimit * kDegreesToRadians * dt;
    if (angle != turnLimitAngle) {
        turnLimitAngle = angle;
        turnLimitCosine = std::cos(angle);
    }
    const f32 c = turnLimitCosine;
    f32 cX = c, cZ = c;
    const btMatrix3x3& H = history.antiJitterTransform.getBasis();
    const btVector3 xH = H.getColumn(0), zH = H.getColumn(2);
    if (useForceAngularAccelerationLimit != 0 && history.antiJitterPreviousValid) {
        // A turn that was already fast may go on at up to twice its last
        // step, but never past a quarter turn.
        const btMatrix3x3& G = history.antiJitterPreviousTransform.getBasis();
        const f32 gX = DoubledTurnCosine(G.getColumn(0), xH);
        if (gX < c)
            cX = std::max(gX, 0.0f);
        const f32 gZ = DoubledTurnCosine(G.getColumn(2), zH);
        if (gZ < c)
            cZ = std::max(gZ, 0.0f);
    }
    bool limited = false;
    const btVector3 x = LimitAxis(B.getBasis().getColumn(0), xH, cX, limited);
    const btVector3 z = LimitAxis(B.getBasis().getColumn(2), zH, cZ, limited);
    if (!limited)
        return false;
    const btMatrix3x3 unlimited = B.getBasis();
    btVector3 y = z.cross(x);
    const f32 yLength = y.length();
    if (yLength < kMinAxisDot) {
        B.setBasis(H);
    } else {
        y /= yLength;
        const btVector3 z2 = x.cross(y);
        B.setBasis(btMatrix3x3(x.x(), y.x(), z2.x(), //
                               x.y(), y.y(), z2.y(), //
                               x.z(), y.z(), z2.z()));
    }
    // The body turns back about its bone's head, where its chain holds it:
    // turned about its own centre it would pull its joints apart.
    const btVector3 centre = S.getOrigin();
    S = B * localTransform;
    SlowTurn(H, unlimited, B, centre, S.getOrigin());
    return true;
}

void MMDRigidBody::SlowTurn(const btMatrix3x3& last, const btMatrix3x3& unlimited, const btTransform& limited,
                            const btVector3& oldCentre, const btVector3& newCentre)
{
    if (!body)
        return;
    // The turn is cut short; so is the spin that made it, or the next step
    // would start from the limited pose at the full speed. The head keeps
    // its velocity.
    const f32 full = TurnAngle(last, unlimited);
    const f32 kept = TurnAngle(last, limited.getBasis());
    const f32 rate = full > kTurnEpsilon ? ClampBetween(kept / full, 0, 1) : 1;
    const btVector3 head = limited.getOrigin();
    const btVector3 spin = body->getAngularVelocity();
    const btVector3 headVelocity = body->getLinearVelocity() - spin.cross(oldCentre - head);
    const btVector3 slowed = spin * rate;
    body->setAngularVelocity(slowed);
    body->setLinearVelocity(headVelocity + slowed.cross(newCentre - head));
}

} // namespace VELMORA
