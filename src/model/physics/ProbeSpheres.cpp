/*
 * Stands in for a simulated body with a set of equal spheres and pushes them out of a kinematic
 * sphere, box or capsule. Building fills the centres in the body's own frame; a collision call
 * then places them for the collider at hand, tests them one after another and moves the body's
 * transform with each hit. The contact state carries the probes, the transform and the moved flag
 * between these steps, so probes must be rebuilt when shape, size, radius scale or minimum count
 * changes.
 */
#include "model/physics/ProbeSpheres.h"

#include <algorithm>
#include <cmath>

#include "model/physics/MMDRigidBody.h"

namespace VELMORA {

namespace {

constexpr f32 kEpsilon = 1.1920929e-7f;
// Overlaps and distances below this are too small to give a direction.
constexpr f32 kMinDistance = 0.01f;

// Probes along one axis of length L for probes of radius r: evenly spread
// so the outer probes touch the ends.
struct AxisSpacing {
    i32 count = 1;
    f32 first = 0;
    f32 step = 0;
};

AxisSpacing SpaceAxis(f32 length, f32 r, i32 minimumCount)
{
    AxisSpacing a;
    // For length 10 and radius 1 the fit is 5 and the count 6, with centres from -4 to 4 in steps
    // of 1.6. The extra probe keeps the step below a diameter, so neighbours overlap unless the
    // cap cuts the count. The division needs r above zero, which BuildProbeSpheres checks first.
    const f32 fit = length / (2 * r);
    // The cap is tested as a float, because converting a huge fit to an integer would be
    // undefined.
    i32 count = fit >= static_cast<f32>(kMaxProbesPerAxis) ? kMaxProbesPerAxis : static_cast<i32>(fit) + 1;
    count = std::max(count, minimumCount);
    // The cap comes after the minimum, so it wins when the minimum is larger.
    count = std::min(count, kMaxProbesPerAxis);
    a.count = std::max(count, 1);
    if (a.count > 1) {
        const f32 span = std::max(length - 2 * r, 0.0f);
        a.first = -span / 2;
        a.step = span / static_cast<f32>(a.count - 1);
    }
    return a;
}

f32 At(const AxisSpacing& a, i32 i) { return a.first + a.step * static_cast<f32>(i); }

void BuildBoxProbes(RigidBodyContactState& set, const btVector3& size, f32 s, f32 r)
{
    AxisSpacing axes[3];
    for (int k = 0; k < 3; ++k)
        axes[k] = SpaceAxis(2 * size[k] * s, r, set.minimumCount);
    // The grid lies in the middle plane across the smallest extent.
    int dropped = 2;
    // A size of (1, 3, 2) drops x and spreads the probes over y and z. On a tie x is dropped
    // before y, and y before z.
    if (size.y() >= size.x() && size.z() >= size.x())
        dropped = 0;
    else if (size.x() >= size.y() && size.z() >= size.y())
        dropped = 1;
    const int outer = dropped == 0 ? 1 : 0;
    const int inner = dropped == 2 ? 1 : 2;
    set.probeCentres.Reserve(static_cast<u32>(axes[outer].count * axes[inner].count));
    for (i32 i = 0; i < axes[outer].count; ++i) {
        for (i32 j = 0; j < axes[inner].count; ++j) {
            btVector3 p(0, 0, 0);
            p[outer] = At(axes[outer], i);
            p[inner] = At(axes[inner], j);
            p.setW(0);
            set.probeCentres.PushBack(p);
        }
    }
}

void BuildCapsuleProbes(RigidBodyContactState& set, const btVector3& size, f32 s, f32 r)
{
    // The length counts both caps, so after SpaceAxis takes off a diameter the outer probes sit at
    // the scaled cap centres, half the scaled height from the middle.
    const AxisSpacing a = SpaceAxis((2 * size.x() + size.y()) * s, r, set.minimumCount);
    set.probeCentres.Reserve(static_cast<u32>(a.count));
    for (i32 i = 0; i < a.count; ++i) {
        btVector3 p(0, At(a, i), 0);
        p.setW(0);
        set.probeCentres.PushBack(p);
    }
}

bool Inside(f32 c, f32 e) { return std::fabs(c) <= e; }

// The face of the box a centre inside it leaves through, or -1.
int InsideFace(const btVector3& c, const btVector3& e)
{
    const f32 ax = std::fabs(c.x()), ay = std::fabs(c.y()), az = std::fabs(c.z());
    // Coordinates near zero are sorted out first, since the ratios below divide by them.
    const bool nx = ax <= kMinDistance, ny = ay <= kMinDistance, nz = az <= kMinDistance;
    if (nx && ny)
        return nz ? -1 : 2;
    if (nx) {
        if (nz)
            return 1;
        return ay / az > e.y() / e.z() ? 1 : 2;
    }
    if (ny) {
        if (nz)
            return 0;
        return az / ax > e.z() / e.x() ? 2 : 0;
    }
    if (nz)
        return ay / ax > e.y() / e.x() ? 1 : 0;
    // Comparing ratios picks the axis with the largest share |c| / e, which need not be the
    // nearest face. With e = (10, 2, 10) and c = (6, 1, 1) the shares are 0.6, 0.5 and 0.1, so the
    // x face is chosen.
    if (ay / ax > e.y() / e.x())
        return ay / az > e.y() / e.z() ? 1 : 2;
    return az / ax > e.z() / e.x() ? 2 : 0;
}

// The face of the box a centre outside it touches, or -1.
int OutsideFace(const btVector3& c, f32 r, const btVector3& e)
{
    // A face counts only when the other two coordinates lie within the box; otherwise the caller
    // goes on to the corner test.
    const bool xin = Inside(c.x(), e.x()), yin = Inside(c.y(), e.y()), zin = Inside(c.z(), e.z());
    if (std::fabs(c.x()) < e.x() + r && yin && zin)
        return 0;
    if (xin) {
        if (std::fabs(c.y()) < e.y() + r && zin)
            return 1;
        if (yin && std::fabs(c.z()) < e.z() + r)
            return 2;
    }
    return -1;
}

} // namespace

void BuildProbeSpheres(RigidBodyContactState& set, i32 shape, const btVector3& size)
{
    set.probeShape = shape;
    set.probeSize = size;
    set.probeCentres.Clear();
    // Centres placed for the previous probes would no longer match the new set.
    set.worldCentres.Clear();
    const f32 s = set.radiusScale;
    f32 r = 0;
    switch (shape) {
    case kShapeSphere:
        r = s * size.x();
        if (r > kEpsilon) {
            btVector3 centre(0, 0, 0);
            centre.setW(0);
            set.probeCentres.PushBack(centre);
        }
        break;
    case kShapeBox:
        r = s * std::min({size.x(), size.y(), size.z()});
        if (r > kEpsilon)
            BuildBoxProbes(set, size, s, r);
        break;
    case kShapeCapsule:
        r = s * size.x();
        if (r > kEpsilon)
            BuildCapsuleProbes(set, size, s, r);
        break;
    default:
        break;
    }
    // The radius is stored even when it was too small for probes, so an empty centre list is what
    // marks a body without them.
    set.probeRadius = r;
    set.probeRadiusSquared = r * r;
    set.probeDiameter = 2 * r;
}

void TransformProbeSpheres(RigidBodyContactState& set, const btTransform& transform)
{
    const u32 count = set.probeCentres.Count();
    set.worldCentres.Resize(count);
    // Bounding by both counts keeps the loop within the shorter array.
    const u32 placed = std::min(count, set.worldCentres.Count());
    for (u32 i = 0; i < placed; ++i) {
        btVector3 p = transform * set.probeCentres[i];
        p.setW(0);
        set.worldCentres[i] = p;
    }
}

bool CollideSphereCapsule(const btVector3& c, f32 h, f32 R, f32 R2, btVector3& push)
{
    // The caller passes the sum of both radii as R, which reduces the capsule to its axis segment.
    // This distance from the axis is never more than the distance to a cap centre, so the test
    // rejects early for the caps too.
    const f32 rho2 = c.x() * c.x() + c.z() * c.z();
    if (!(R2 > rho2))
        return false;
    if (std::fabs(c.y()) <= h) {
        const f32 rho = std::sqrt(rho2);
        if (!(rho > kMinDistance))
            return false;
        // With R = 3, h = 2 and c = (2, 1, 0), rho is 2 and push is (-1, 0, 0); subtracting it
        // puts the sphere at x = 3, just touching.
        push = btVector3(-c.x() / rho, 0, -c.z() / rho) * (R - rho);
        return true;
    }
    const btVector3 cap(0, c.y() < 0 ? -h : h, 0);
    const f32 e = std::fabs(c.y()) - h;
    const f32 d2 = e * e + rho2;
    if (!(R2 > d2))
        return false;
    const f32 d = std::sqrt(d2);
    if (!(d > kMinDistance))
        return false;
    // The vector to the cap centre has length d, so the factor leaves exactly R - d.
    push = (cap - c) * ((R - d) / d);
    return true;
}

bool CollideSphereBox(const btVector3& c, f32 r, f32 r2, const btVector3& e, btVector3& push)
{
    int face = -1;
    if (Inside(c.x(), e.x()) && Inside(c.y(), e.y()) && Inside(c.z(), e.z())) {
        // InsideFace divides by the extents, so a box this thin gives no hit for a centre within
        // it.
        if (e.x() <= kMinDistance || e.y() <= kMinDistance || e.z() <= kMinDistance)
            return false;
        face = InsideFace(c, e);
    } else {
        face = OutsideFace(c, r, e);
    }
    if (face >= 0) {
        // This holds on both sides of the face: with e = 5 and r = 1, a centre at 4 has depth 2
        // and one at 5.5 has depth 0.5, and both end at 6.
        const f32 depth = e[face] - std::fabs(c[face]) + r;
        push = btVector3(0, 0, 0);
        push[face] = c[face] >= 0 ? -depth : depth;
        return true;
    }
    // Nearest the corner of the octant the centre lies in.
    const btVector3 corner(c.x() < 0 ? -e.x() : e.x(), c.y() < 0 ? -e.y() : e.y(), c.z() < 0 ? -e.z() : e.z());
    const btVector3 away = c - corner;
    const f32 d2 = away.dot(away);
    if (!(r2 > d2))
        return false;
    const f32 d = std::sqrt(d2);
    if (!(d > kMinDistance))
        return false;
    const btVector3 q = (corner - c) * ((r - d) / d);
    const btVector3 pushed = c - q;
    // A push that would leave the centre within the box does not separate the two, so it is
    // dropped.
    if (Inside(pushed.x(), e.x()) && Inside(pushed.y(), e.y()) && Inside(pushed.z(), e.z()))
        return false;
    push = q;
    return true;
}

bool CollideProbeSpheres(RigidBodyContactState& d, const RigidBodyContactState& k)
{
    // Probes are placed once per call; this running sum carries earlier pushes over to the later
    // ones.
    btVector3 offset(0, 0, 0);
    switch (k.shape) {
    case kShapeSphere: {
        const f32 R = k.size.x() + d.probeRadius;
        // A sphere has no orientation to respect, so this case works in world space.
        TransformProbeSpheres(d, d.transform);
        const btVector3 centre = k.transform.getOrigin();
        for (const btVector3& p : d.worldCentres) {
            const btVector3 v = centre - (p + offset);
            const f32 v2 = v.dot(v);
            if (!(R * R > v2))
                continue;
            const f32 length = std::sqrt(v2);
            if (!(length > kMinDistance))
                continue;
            const btVector3 push = v * ((R - length) / length);
            offset -= push;
            d.transform.getOrigin() -= push;
            d.moved = 1;
        }
        break;
    }
    case kShapeBox:
    case kShapeCapsule: {
        const f32 R = k.size.x() + d.probeRadius;
        const f32 h = std::max(0.5f * k.size.y(), 0.0f);
        // Here the world centres hold positions in the collider's frame, and the offset is in that
        // frame too.
        TransformProbeSpheres(d, k.transform.inverse() * d.transform);
        const btMatrix3x3& basis = k.transform.getBasis();
        for (const btVector3& p : d.worldCentres) {
            const btVector3 c = p + offset;
            btVector3 q;
            const bool hit = k.shape == kShapeBox
                                 ? CollideSphereBox(c, d.probeRadius, d.probeRadiusSquared, k.size, q)
                                 : CollideSphereCapsule(c, h, R, R * R, q);
            if (!hit)
                continue;
            d.moved = 1;
            offset -= q;
            // A push is a direction, so only the collider's rotation takes it back to world space.
            d.transform.getOrigin() -= basis * q;
        }
        break;
    }
    default:
        return false;
    }
    // The flag is not cleared here, so a hit from an earlier call also makes this true.
    return d.moved != 0;
}

} // namespace VELMORA
