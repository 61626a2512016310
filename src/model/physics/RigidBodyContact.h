#pragma once

namespace VELMORA {

class MMDModel;

// The additional-collider contact pass, run after the world step when
// `rigidBodyIsAdditionalCollider` is on: every simulated body that shares a
// contact manifold with a kinematic (bone-following or frozen) body is
// pushed out of it by its probe spheres, independently of Bullet's own
// contact solving, and marked as touching a kinematic body. The writes it
// schedules are applied by MMDRigidBody::EndContactPass.
void RunContactPass(MMDModel& model);

} // namespace VELMORA
