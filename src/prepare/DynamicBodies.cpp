#include <utility>

#include "model/records/MMDBone.h"
#include "model/records/MMDModel.h"
#include "model/physics/MMDRigidBody.h"

namespace VELMORA {
namespace {

bool HasNoParent(const MMDRigidBody& body) { return body.bone->originalParentBoneID < 0; }

} // namespace

void MMDModel::CollectDynamicRigidBodies()
{
    dynamicRigidBodies.Clear();
    dynamicRigidBodies.Reserve(rigidBodies.Count());
    for (const std::shared_ptr<MMDRigidBody>& body : rigidBodies)
        if (body && body->mode != 0 && !body->freezeListed && body->bone)
            dynamicRigidBodies.PushBack(body);

    // The frame update walks the list in order, so a body must come after
    // the bodies on its bone's ancestors. A body on a top-level bone settles
    // its position at once; otherwise every later body on an ancestor (its
    // own bone included) is swapped in, and the scan goes on against it.
    const u32 count = dynamicRigidBodies.Count();
    for (u32 i = 0; i + 1 < count; ++i) {
        if (HasNoParent(*dynamicRigidBodies[i]))
            continue;
        for (u32 j = i + 1; j < count; ++j) {
            if (HasNoParent(*dynamicRigidBodies[j])) {
                std::swap(dynamicRigidBodies[i], dynamicRigidBodies[j]);
                break;
            }
            if (IsAncestorBone(dynamicRigidBodies[j]->bone, dynamicRigidBodies[i]->bone))
                std::swap(dynamicRigidBodies[i], dynamicRigidBodies[j]);
        }
    }
}

} // namespace VELMORA
