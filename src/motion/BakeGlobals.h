#pragma once

#include <LinearMath/btMatrix3x3.h>
#include <LinearMath/btTransform.h>
#include <LinearMath/btVector3.h>

#include "foundation/Types.h"

namespace VELMORA {

// The recorded globals and frames of the bake, worked out from transforms
// captured off the posed bones. The captured transform of a bone is its bind
// transform (MMDBone::GetBindTransform), or its world transform when local
// axes are on; every formula here is the one the bake uses on live bones, so
// a frame computed later from its captures has the same bits.

// G of a bone (rest model point -> posed place) from its capture.
btTransform BoneGlobal(const btTransform& captured, bool localAxis, const btMatrix3x3& localAxisBasis,
                       const btVector3& origin);
// The top node's global with the root transform: the lower body's rotation
// and the position of its head minus its rotated rest position.
btTransform RootGlobal(const btTransform& lowerBodyGlobal, const btVector3& lowerBodyOrigin);
// With local axes: the global of a bone rigidly attached to its parent,
// from the parent's world transform.
btTransform FollowGlobal(const btTransform& parentWorld, const btVector3& parentOrigin, const btVector3& origin,
                         const btMatrix3x3& localAxisBasis);
// A node's frame relative to its parent node's global.
btTransform RelativeFrame(const btTransform& parentGlobal, const btVector3& parentOrigin, const btTransform& global,
                          const btVector3& origin);

// How one node's global follows from a frame's captures. Each node's global
// depends on at most one capture, so nodes can be worked out independently.
struct NodeGlobal {
    enum Kind : u8 {
        kIdentity,
        kFixed,     // `fixed`, whatever the frame
        kBone,      // BoneGlobal of capture
        kLowerBody, // RootGlobal of the BoneGlobal of capture
        kFollow,    // FollowGlobal of capture (the parent's world)
    };
    Kind kind = kIdentity;
    u32 capture = 0;
    btVector3 origin{0, 0, 0};       // kBone, kLowerBody: the captured bone's; kFollow: the node bone's
    btVector3 parentOrigin{0, 0, 0}; // kFollow
    btMatrix3x3 localAxisBasis = btMatrix3x3::getIdentity(); // kBone, kLowerBody: the captured bone's; kFollow: the node bone's
    btTransform fixed = btTransform::getIdentity();

    btTransform Evaluate(const btTransform* captures, bool localAxis) const;
};

// What one track records per frame: its node's transform relative to the
// parent node's global, or, for the skeleton's top node, its global.
struct TrackFrameSource {
    NodeGlobal global;
    NodeGlobal parentGlobal;
    btVector3 origin{0, 0, 0};
    btVector3 parentOrigin{0, 0, 0};
    bool top = false;

    btTransform Evaluate(const btTransform* captures, bool localAxis) const;
};

} // namespace VELMORA
