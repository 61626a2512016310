/*
 * Pushes simulated bodies out of the kinematic bodies they share a manifold with. RunContactPass
 * first refreshes the contact state of every body, then resolves the manifolds pair by pair.
 * Results gather in savedTransform and two pending flags, and EndContactPass later hands them to
 * the Bullet body and the bone, so it has to run after the pass.
 */
#include "model/physics/RigidBodyContact.h"

#include <btBulletDynamicsCommon.h>

#include "model/records/MMDBone.h"
#include "model/records/MMDModel.h"
#include "model/physics/MMDRigidBody.h"
#include "model/physics/PhysicsWorld.h"
#include "model/physics/ProbeSpheres.h"

namespace VELMORA {

namespace {

// The record behind a manifold's body, when it is one of the model's.
MMDRigidBody* RecordOf(const btCollisionObject* object)
{
    if (!object || object->getInternalType() != btCollisionObject::CO_RIGID_BODY)
        return nullptr;
    return static_cast<MMDRigidBody*>(object->getUserPointer());
}

} // namespace

void MMDRigidBody::BeginContactPass()
{
    onKinematic = 0;
    contactState.transform = savedTransform;
    contactState.shape = static_cast<i32>(shape);
    contactState.size = scaledSize;
    contactState.kinematic = mode == 0 || frozen ? 1 : 0;
}

void MMDRigidBody::ResolveContact(MMDRigidBody& other)
{
    RigidBodyContactState& a = contactState;
    RigidBodyContactState& b = other.contactState;
    // The mark needs only a shared manifold; it is set even when the probe spheres turn out not to
    // collide.
    if (a.kinematic && !b.kinematic)
        other.onKinematic = 1;
    if (b.kinematic && !a.kinematic)
        onKinematic = 1;
    for (RigidBodyContactState* s : {&a, &b}) {
        s->moved = 0;
        if (!s->kinematic && s->probeShape == -1)
            BuildProbeSpheres(*s, s->shape, s->size);
    }
    if (a.kinematic == b.kinematic)
        return;
    // Exactly one of the two is kinematic here: d is the simulated body that may move, k the
    // obstacle.
    RigidBodyContactState& d = a.kinematic ? b : a;
    const RigidBodyContactState& k = a.kinematic ? a : b;
    if (!CollideProbeSpheres(d, k))
        return;
    for (MMDRigidBody* body : {this, &other}) {
        if (!body->contactState.moved)
            continue;
        // contactState.transform keeps its value between pairs, so a body touching several
        // kinematic ones carries each push into the next test.
        body->savedTransform = body->contactState.transform;
        body->pendingBodyWrite = 1;
        body->pendingBoneWrite = 1;
    }
}

void MMDRigidBody::EndContactPass()
{
    if (!owner)
        return;
    if (pendingBodyWrite) {
        pendingBodyWrite = 0;
        if (body)
            body->setCenterOfMassTransform(savedTransform);
    }
    if (pendingBoneWrite) {
        pendingBoneWrite = 0;
        // Undoes the body's offset from its bone, giving the bone's own world pose.
        if (bone && !noBone)
            bone->SetWorldTransform(savedTransform * inverseLocalTransform);
    }
}

void RunContactPass(MMDModel& model)
{
    for (const std::shared_ptr<MMDRigidBody>& body : model.rigidBodies)
        body->BeginContactPass();
    btDiscreteDynamicsWorld* world = model.physicsWorld ? model.physicsWorld->DynamicsWorld() : nullptr;
    btDispatcher* dispatcher = world ? world->getDispatcher() : nullptr;
    if (!dispatcher)
        return;
    const int count = dispatcher->getNumManifolds();
    for (int i = 0; i < count; ++i) {
        const btPersistentManifold* manifold = dispatcher->getManifoldByIndexInternal(i);
        MMDRigidBody* a = RecordOf(manifold->getBody0());
        MMDRigidBody* b = RecordOf(manifold->getBody1());
        if (a && b)
            a->ResolveContact(*b);
    }
}

} // namespace VELMORA
