/*
 * Works out node globals and parent-relative frames from captured bone transforms, by arithmetic
 * on its inputs alone. NodeGlobal::Evaluate picks a formula by kind. TrackFrameSource::Evaluate
 * applies it to a node and its parent, then joins both results through RelativeFrame.
 */
#include "motion/BakeGlobals.h"

namespace VELMORA {

btTransform BoneGlobal(const btTransform& captured, bool localAxis, const btMatrix3x3& localAxisBasis,
                       const btVector3& origin)
{
    if (!localAxis)
        return captured;
    const btMatrix3x3 basis = captured.getBasis() * localAxisBasis;
    // Taking off the turned rest position makes the result carry `origin` onto the captured
    // position: with identity bases, origin (0,10,0) and captured (0,12,0) give translation
    // (0,2,0).
    return btTransform(basis, captured.getOrigin() - basis * origin);
}

btTransform RootGlobal(const btTransform& lowerBodyGlobal, const btVector3& lowerBodyOrigin)
{
    const btTransform& m = lowerBodyGlobal;
    const btVector3& p = lowerBodyOrigin;
    // Algebraically this is m's own translation, but the float rounding can differ, so shortening
    // it could change the recorded bits.
    return btTransform(m.getBasis(), m(p) - m.getBasis() * p);
}

btTransform FollowGlobal(const btTransform& parentWorld, const btVector3& parentOrigin, const btVector3& origin,
                         const btMatrix3x3& localAxisBasis)
{
    const btVector3 head = parentWorld(origin - parentOrigin);
    const btMatrix3x3 basis = parentWorld.getBasis() * localAxisBasis;
    return btTransform(basis, head - basis * origin);
}

btTransform RelativeFrame(const btTransform& parentGlobal, const btVector3& parentOrigin, const btTransform& global,
                          const btVector3& origin)
{
    // The transpose equals the inverse only while the parent's basis is a pure rotation.
    const btMatrix3x3 toParent = parentGlobal.getBasis().transpose();
    btVector3 translation = toParent * (global(origin) - parentGlobal(parentOrigin));
    translation.setW(0.0f);
    const btMatrix3x3 rotation = toParent * global.getBasis();
    return btTransform(rotation, translation);
}

btTransform NodeGlobal::Evaluate(const btTransform* captures, bool localAxis) const
{
    // kIdentity and kFixed never read `captures`; the other kinds index it unchecked.
    switch (kind) {
    case kIdentity:
        break;
    case kFixed:
        return fixed;
    case kBone:
        return BoneGlobal(captures[capture], localAxis, localAxisBasis, origin);
    case kLowerBody:
        return RootGlobal(BoneGlobal(captures[capture], localAxis, localAxisBasis, origin), origin);
    case kFollow:
        return FollowGlobal(captures[capture], parentOrigin, origin, localAxisBasis);
    }
    return btTransform::getIdentity();
}

btTransform TrackFrameSource::Evaluate(const btTransform* captures, bool localAxis) const
{
    const btTransform g = global.Evaluate(captures, localAxis);
    // Returning here leaves the parent fields unread, so a top node needs none.
    if (top)
        return g;
    return RelativeFrame(parentGlobal.Evaluate(captures, localAxis), parentOrigin, g, origin);
}

} // namespace VELMORA
