/*
 * Solves one IK chain by cyclic coordinate descent: each link in turn is rotated so that the
 * target bone swings toward the position of the IK bone. Solve prepares the chain, runs SolveCCD
 * once, and may run it again from the previous solve's rotations when a link has swung too far.
 * SolveCCD changes the links' composed rotations and refreshes the world transforms after each
 * turn, so the next link works from current positions. Angle ranges are in radians and are
 * combined before a turn is applied.
 */
#include "model/records/MMDIK.h"

#include <algorithm>
#include <cmath>

#include "foundation/Log.h"
#include "foundation/RotationMath.h"
#include "model/records/MMDBone.h"
#include "model/records/MMDModel.h"
#include "model/pose/PoseMath.h"

namespace VELMORA {

namespace {

constexpr f32 kPi = 3.1415927f;
constexpr f32 kDegree = 0.017453292f;
// Euler angles are kept off the +-pi seam (176 degrees) where the
// decomposition would flip.
constexpr f32 kEulerBound = 3.0717795f;
// Steps smaller than this (0.0001 degrees) count as on the goal.
constexpr f32 kMinStepAngle = 1.7453292e-6f;
constexpr f32 kKneeMin = 0.0087266f; // 0.5 degrees

f32 Degrees(f64 value)
{
    return static_cast<f32>(value) * kDegree;
}

u32 FileType(const MMDModel* model)
{
    return model ? model->fileType : 0;
}

// Iterations of one CCD run: the file's count, raised to the configured
// minimum, never more than the bound the readers clamp loop counts to.
u32 IterationCount(const MMDModel* model, u32 loopCount)
{
    // A negative setting counts as no minimum. The cap is applied last, so it wins over the
    // configured minimum too.
    const i32 configured = model ? model->ikLoopMinIterations : 0;
    const u32 minimum = configured > 0 ? static_cast<u32>(configured) : 0;
    return std::min(std::max(minimum, loopCount), kMaxIKLoopCount);
}

// Brings v into [lo, hi]; in the first iteration a value past a bound is
// reflected back across it when the reflection stays in range.
f32 RangeRule(f32 v, f32 lo, f32 hi, bool firstIteration)
{
    // With lo 0 and hi 3, -0.2 becomes 0.2 in the first iteration and 0 later. With hi 0.1 the
    // reflection would leave the range, so lo is returned at once.
    if (v < lo) {
        const f32 reflected = 2.0f * lo - v;
        return firstIteration && reflected <= hi ? reflected : lo;
    }
    if (v > hi) {
        const f32 reflected = 2.0f * hi - v;
        return firstIteration && reflected >= lo ? reflected : hi;
    }
    return v;
}

f32 ClampEuler(f32 v, f32 lo, f32 hi)
{
    // Only a range that fits within a half turn each way gets the seam guard; a wider one passes
    // the angle through. The bounds themselves are applied by RangeRule afterwards.
    if (lo >= -kPi && hi <= kPi)
        return std::clamp(v, -kEulerBound, kEulerBound);
    return v;
}

void Intersect(btVector3& lo, btVector3& hi, const btVector3& lo2, const btVector3& hi2)
{
    // Disjoint ranges collapse to a single angle instead of an inverted range: 0.5 to 1 against
    // -0.2 to 0.3 gives l 0.5 and h 0.3, and both end as 0.3.
    for (int a = 0; a < 3; ++a) {
        f32 l = std::max(lo[a], lo2[a]);
        f32 h = std::min(hi[a], hi2[a]);
        if (l > h) {
            // The bound of smaller magnitude takes both places.
            if (std::fabs(l) > std::fabs(h))
                l = h;
            else
                h = l;
        }
        lo[a] = l;
        hi[a] = h;
    }
}

btVector3 EulerZYX(const btMatrix3x3& basis)
{
    f32 z = 0, y = 0, x = 0;
    basis.getEulerZYX(z, y, x);
    return btVector3(x, y, z);
}

btQuaternion FromEulerZYX(f32 x, f32 y, f32 z)
{
    btMatrix3x3 basis;
    basis.setEulerZYX(x, y, z);
    btQuaternion q;
    basis.getRotation(q);
    return q;
}

btQuaternion Normalised(const btQuaternion& q)
{
    const f32 length = q.length();
    // The negated comparison also catches NaN, so a broken or vanishing quaternion becomes
    // identity and does not spread through the chain.
    if (!(length > kPoseEpsilon) || !std::isfinite(length))
        return btQuaternion::getIdentity();
    return q / length;
}

btVector3 ThirdColumn(const btTransform& t)
{
    return t.getBasis().getColumn(2);
}

// The unsigned angle from `from` to `to` seen along the unit `axis`: both
// projected onto the plane across it; 0 when either projection vanishes.
f32 AngleAcross(const btVector3& axis, const btVector3& from, const btVector3& to)
{
    const btVector3 a = from - axis * axis.dot(from);
    const btVector3 b = to - axis * axis.dot(to);
    if (!(a.length2() > kPoseEpsilon * kPoseEpsilon) || !(b.length2() > kPoseEpsilon * kPoseEpsilon))
        return 0;
    // The projections need no normalising, because atan2 depends only on the ratio of its
    // arguments. The result lies between 0 and pi, so the caller's axis has to carry the direction
    // of the turn.
    return std::atan2(a.cross(b).length(), a.dot(b));
}

// Hamilton product of two rotation slots' values.
btQuaternion Product(const PoseValue& r, const btQuaternion& q)
{
    return ToQuaternion(r) * q;
}

} // namespace

// Leaves the result in the links' composed rotations. The worlds are brought up to date first,
// because SolveCCD reads positions from them. An incomplete or disabled chain is left untouched.
void MMDIK::Solve()
{
    if (!owner || !owner->ikEnabled || !ikBone || !targetBone || links.Empty() || disabled)
        return;
    const GlobalSettings& settings = owner->settings;
    const bool keep = settings.keepIKTargetBoneFlag != 0;
    const bool reset = settings.forceIKResetBoneFlag != 0;
    const bool second = settings.enableIKSecondPassFlag != 0;

    ++owner->ikStateSerial;
    for (u32 i = links.Count(); i-- > 0;) {
        if (MMDBone* bone = links[i].bone) {
            bone->movedByIK |= 1;
            bone->ikHandled = 1;
        }
    }
    targetBone->ikHandled = 1;

    auto updateChain = [this] {
        // Last index first: a bone's world is built from its parent's, so the links farther from
        // the target have to be refreshed before the nearer ones, and the target bone last.
        for (u32 i = links.Count(); i-- > 0;)
            if (MMDBone* bone = links[i].bone)
                bone->UpdateWorldTransform();
        targetBone->UpdateWorldTransform();
    };
    updateChain();

    // Taken before the reset below can clear it; it is put back at the end only when keep is set.
    const PoseValue savedTarget = targetBone->composedRotation;
    if (reset) {
        for (u32 i = links.Count(); i-- > 0;)
            if (MMDBone* bone = links[i].bone)
                bone->ClearRotation();
        targetBone->ClearRotation();
    }

    SolveCCD(0);

    if (second) {
        bool triggered = false;
        // The stored axes mean nothing until one solve has filled them, so the first solve can't
        // trigger a second pass.
        if (solvedOnce) {
            // The cosine falls as the angle grows, so a smaller dot product means a wider swing. A
            // limit of 60 gives 0.5; a Z axis turned by 90 gives 0 and triggers.
            const f32 threshold = std::cos(Degrees(settings.secondPassLimitAngle));
            for (u32 i = links.Count(); i-- > 0 && !triggered;) {
                MMDBone* bone = links[i].bone;
                if (!bone)
                    continue;
                const f32 d = ThirdColumn(bone->GetWorldTransform()).dot(links[i].lastWorldZAxis);
                triggered = d < threshold;
            }
        }
        if (triggered) {
            // Start the second pass from the last solve's rotations.
            for (u32 i = links.Count(); i-- > 0;) {
                MMDBone* bone = links[i].bone;
                if (!bone)
                    continue;
                PoseValue& r = bone->composedRotation;
                // The current rotation times this step equals the last one, since the current
                // rotation cancels against its inverse.
                const btQuaternion step = Normalised(ToQuaternion(r).inverse() * links[i].lastRotation);
                r.MultiplyInPlace(RotationValue(step));
                bone->BumpCounters();
            }
            updateChain();
            SolveCCD(1);
        }
        solvedOnce = 1;
        for (u32 i = links.Count(); i-- > 0;) {
            MMDIKLink& link = links[i];
            if (!link.bone)
                continue;
            btMatrix3x3 basis;
            basis.setRotation(ToQuaternion(link.bone->composedRotation));
            link.lastEulerAngles = EulerZYX(basis);
            link.lastWorldZAxis = ThirdColumn(link.bone->GetWorldTransform());
            link.lastWorldZAxis.setW(0);
            link.lastRotation = ToQuaternion(link.bone->composedRotation);
        }
    }

    if (keep) {
        targetBone->composedRotation = RotationValue(ToQuaternion(savedTarget));
        targetBone->BumpCounters();
        targetBone->UpdateWorldTransform();
    }
}

// Pass 0 uses the link, knee and muscle limits; pass 1 also holds each link near its last Euler
// angles. Links are visited from the target outward, each seeing the effector as the earlier turns
// left it.
void MMDIK::SolveCCD(u32 pass)
{
    if (!owner || !ikBone || !targetBone || links.Empty() || disabled)
        return;
    const GlobalSettings& settings = owner->settings;
    const bool kneeLock = settings.enableIKInnerLockKneeFlag != 0;
    const bool fixedAxisRule = settings.enableIKFixedAxisFlag != 0;
    const bool pmd = FileType(owner) == 1;

    f32 kneeRatio = 0;
    if (kneeLock) {
        const bool hasKnee = std::any_of(links.begin(), links.end(),
                                         [](const MMDIKLink& link) { return link.bone && link.bone->isKnee; });
        if (hasKnee)
            kneeRatio = GetInnerLockKneeRatio(static_cast<f32>(settings.innerLockKneeRatioL),
                                              static_cast<f32>(settings.innerLockKneeRatioU),
                                              static_cast<f32>(settings.innerLockKneeScale)) *
                        static_cast<f32>(settings.innerLockKneeClamp);
    }

    const btVector3 goal = ikBone->GetWorldTransform().getOrigin();
    // A negative limit angle from a file limits as its magnitude does.
    const f32 maxStep = std::fabs(limitAngle);
    const u32 iterations = IterationCount(owner, loopCount);
    const u32 turned = std::min(links.Count(), kMaxIKSolvedLinks);
    if (turned < links.Count() && !cutReported) {
        cutReported = 1;
        LogPrintfW(kLogConsole, u"Warning: IK chain of Bone(%s) has %u links; only the %u nearest its target are solved.",
                   ikBone->nameJp.CStr(), links.Count(), turned);
    }

    for (u32 iteration = 0; iteration < iterations; ++iteration) {
        const bool first = iteration == 0;
        bool rotated = false;
        for (u32 j = 0; j < turned; ++j) {
            MMDIKLink& link = links[j];
            const btVector3 effector = targetBone->GetWorldTransform().getOrigin();
            MMDBone* bone = link.bone;
            if (!bone)
                continue;

            btVector3 lo = link.minAngles;
            btVector3 hi = link.maxAngles;
            bool limited = link.hasLimit != 0;
            // Narrowing applies to the first iteration only; later ones get the full range back.
            if (first && kneeLock && bone->isKnee) {
                if (!limited) {
                    lo = btVector3(kKneeMin, 0, 0);
                    hi = btVector3(kPi, 0, 0);
                    limited = true;
                }
                for (int a = 0; a < 3; ++a) {
                    // A ratio of 0.25 on a range of 0 to 2 cuts 0.5 from each end, leaving 0.5 to
                    // 1.5. A locked axis has no width, so it stays locked.
                    f32 d = (hi[a] - lo[a]) * kneeRatio;
                    if (!(d > 0))
                        d = 0;
                    lo[a] += d;
                    hi[a] -= d;
                }
            }
            btVector3 lo2, hi2;
            if (GetMuscleLimit(link, lo2, hi2)) {
                limited = true;
                Intersect(lo, hi, lo2, hi2);
            }
            if (pass == 1 && GetSecondPassLimit(link, lo2, hi2)) {
                limited = true;
                Intersect(lo, hi, lo2, hi2);
            }
            // Tested after all ranges are combined, so an axis counts as locked when together they
            // leave it nothing but zero.
            bool locked[3] = {false, false, false};
            if (limited)
                for (int a = 0; a < 3; ++a)
                    locked[a] = std::fabs(lo[a]) < kPoseEpsilon && std::fabs(hi[a]) < kPoseEpsilon;

            // Goal and effector seen from the link.
            const btTransform inverse = bone->GetWorldTransform().inverse();
            btVector3 toGoal = inverse(goal);
            btVector3 toEffector = inverse(effector);
            const f32 goalLength = toGoal.length();
            const f32 effectorLength = toEffector.length();
            // A link sitting on the goal or the effector has no direction toward it, and the
            // divisions below would have no usable length.
            if (!(goalLength > kPoseEpsilon) || !(effectorLength > kPoseEpsilon))
                continue;
            toGoal /= goalLength;
            toEffector /= effectorLength;
            btVector3 axis = toEffector.cross(toGoal);
            const f32 axisLength = axis.length();
            // Parallel directions give no axis to turn about. That covers a goal exactly behind
            // the effector as well as one already lined up.
            if (!(axisLength > kPoseEpsilon))
                continue;
            axis /= axisLength;
            f32 angle = std::acos(ClampUnit(toEffector.dot(toGoal)));
            if (std::fabs(angle) < kMinStepAngle)
                continue;

            bool oneAxis = true;
            // Two locked axes leave one to turn about, and the sign of the ideal axis picks its
            // direction: with Y and Z locked, an ideal axis of -0.3, 0.9, 0.1 becomes -1, 0, 0.
            if (limited && locked[1] && locked[2]) {
                axis = btVector3(axis.x() < 0 ? -1.0f : 1.0f, 0, 0);
            } else if (limited && locked[0] && locked[2]) {
                axis = btVector3(0, axis.y() < 0 ? -1.0f : 1.0f, 0);
            } else if (limited && locked[0] && locked[1]) {
                axis = btVector3(0, 0, axis.z() < 0 ? -1.0f : 1.0f);
            } else if (fixedAxisRule && (bone->flags & kBoneFixedAxis) && !bone->Axes().unitFixedAxis.isZero()) {
                const btVector3& unit = bone->Axes().unitFixedAxis;
                const btVector3 fixed(unit.x(), unit.y(), unit.z());
                axis = fixed.dot(axis) < 0 ? -fixed : fixed;
            } else {
                oneAxis = false;
            }
            if (oneAxis) {
                // A turn about this axis only moves the effector across the
                // axis: the part of the angle seen along the axis is the turn
                // that brings it closest to the goal. The whole angle
                // overshoots whenever the goal lies off that plane, and the
                // chain then unwinds by small steps.
                angle = AngleAcross(axis, toEffector, toGoal);
                if (angle < kMinStepAngle)
                    continue;
            }

            // Set only once a link gets past the checks above; an iteration where none does ends
            // the run early.
            rotated = true;
            // The limit holds for each link in each iteration: a step of 1.2 under a limit of 0.5
            // turns by 0.5.
            angle = std::clamp(angle, -maxStep, maxStep);
            const btQuaternion q(axis, angle);
            PoseValue& r = bone->composedRotation;
            if (!limited) {
                r.MultiplyInPlace(RotationValue(q));
            } else {
                btMatrix3x3 basis;
                basis.setRotation(Normalised(Product(r, q)));
                btQuaternion result;
                // A PMD knee has only its X angle held to the range; Y and Z get no more than the
                // seam guard.
                if (pmd && bone->isKnee) {
                    btVector3 e = EulerZYX(basis);
                    for (int a = 0; a < 3; ++a)
                        e[a] = ClampEuler(e[a], lo[a], hi[a]);
                    e[0] = RangeRule(e[0], lo[0], hi[0], first);
                    result = FromEulerZYX(e[0], e[1], e[2]);
                } else if (locked[1] && locked[2]) {
                    // With one free axis the result is rebuilt from that single angle, which drops
                    // any twist about the locked ones.
                    const f32 a = RangeRule(ExtractBasisAngle1(basis), lo[0], hi[0], first);
                    result = btQuaternion(btVector3(1, 0, 0), a);
                } else if (locked[0] && locked[2]) {
                    const f32 a = RangeRule(ExtractBasisAngle2(basis), lo[1], hi[1], first);
                    result = btQuaternion(btVector3(0, 1, 0), a);
                } else if (locked[0] && locked[1]) {
                    const f32 a = RangeRule(ExtractBasisAngle3(basis), lo[2], hi[2], first);
                    result = btQuaternion(btVector3(0, 0, 1), a);
                } else {
                    btVector3 e = EulerZYX(basis);
                    for (int a = 0; a < 3; ++a)
                        e[a] = RangeRule(ClampEuler(e[a], lo[a], hi[a]), lo[a], hi[a], first);
                    result = FromEulerZYX(e[0], e[1], e[2]);
                }
                r = RotationValue(result);
            }
            bone->BumpCounters();
            // Turning link j moves that link and the ones nearer the target. With j 2 the worlds
            // of 2, 1 and 0 are rebuilt in that order, then the target bone's.
            for (u32 k = j + 1; k-- > 0;)
                if (MMDBone* moved = links[k].bone)
                    moved->UpdateWorldTransform();
            targetBone->UpdateWorldTransform();
        }
        if (!rotated)
            break;
    }
}

// The ankle case is tried first. On false, lo and hi hold a full turn each way and the caller
// ignores them.
bool MMDIK::GetMuscleLimit(const MMDIKLink& link, btVector3& lo, btVector3& hi) const
{
    lo = btVector3(-6.2831855f, -6.2831855f, -6.2831855f);
    hi = btVector3(6.2831855f, 6.2831855f, 6.2831855f);
    if (!owner || !link.bone)
        return false;
    const GlobalSettings& s = owner->settings;
    const MMDBone& bone = *link.bone;
    f64 upperX, lowerX, innerY, outerY, innerZ, outerZ;
    if (s.enableIKMuscleFootFlag != 0 && bone.isAnkle) {
        upperX = s.muscleFootUpperXAngle;
        lowerX = s.muscleFootLowerXAngle;
        innerY = s.muscleFootInnerYAngle;
        outerY = s.muscleFootOuterYAngle;
        innerZ = s.muscleFootInnerZAngle;
        outerZ = s.muscleFootOuterZAngle;
    } else if (s.enableIKMuscleHipFlag != 0 && bone.isLeg) {
        upperX = s.muscleHipUpperXAngle;
        lowerX = s.muscleHipLowerXAngle;
        innerY = s.muscleHipInnerYAngle;
        outerY = s.muscleHipOuterYAngle;
        innerZ = s.muscleHipInnerZAngle;
        outerZ = s.muscleHipOuterZAngle;
    } else {
        return false;
    }
    lo.setX(-Degrees(upperX));
    hi.setX(Degrees(lowerX));
    // Left and right mirror each other in Y and Z: inner 10 and outer 40 give -10 to 40 on the
    // left and -40 to 10 on the right, in degrees.
    if (bone.isLeft) {
        lo.setY(-Degrees(innerY));
        hi.setY(Degrees(outerY));
        lo.setZ(-Degrees(innerZ));
        hi.setZ(Degrees(outerZ));
    } else {
        lo.setY(-Degrees(outerY));
        hi.setY(Degrees(innerY));
        lo.setZ(-Degrees(outerZ));
        hi.setZ(Degrees(innerZ));
    }
    return true;
}

bool MMDIK::GetSecondPassLimit(const MMDIKLink& link, btVector3& lo, btVector3& hi) const
{
    if (!owner)
        return false;
    const f32 limit = Degrees(owner->settings.secondPassLimitAngle);
    const btVector3& last = link.lastEulerAngles;
    lo = btVector3(last.x() - limit, last.y() - limit, last.z() - limit);
    hi = btVector3(last.x() + limit, last.y() + limit, last.z() + limit);
    lo.setW(last.w());
    hi.setW(last.w());
    return true;
}

// Measures how close the goal's distance from the chain root is to the target bone's present
// distance: 1 when equal, fading to 0 on either side. Squared distances are compared, and the
// scaled result is kept between 0 and 1.
f32 MMDIK::GetInnerLockKneeRatio(f32 ratioL, f32 ratioU, f32 scale) const
{
    if (!ikBone || !targetBone || links.Empty() || !links[links.Count() - 1].bone)
        return 0;
    const btVector3 ik = ikBone->GetWorldTransform().getOrigin();
    const btVector3 target = targetBone->GetWorldTransform().getOrigin();
    const btVector3 root = links[links.Count() - 1].bone->GetWorldTransform().getOrigin();
    const f32 d1 = (ik - root).length2();
    const f32 d2 = (target - root).length2();
    f32 v = 0;
    if (d2 > kPoseEpsilon) {
        // With d2 4, d1 5 and ratioU 0.5 this gives 1 - 1 / 2 = 0.5. A ratio of 0 fails the test,
        // so there is no division by zero.
        if (d2 <= d1 && d1 - d2 < d2 * ratioU)
            v = 1.0f - (d1 - d2) / (d2 * ratioU);
        // With d1 3, d2 4 and ratioL 0.5, 0.75 lies halfway between 0.5 and 1, giving 0.5.
        if (d2 > d1 && d1 / d2 > 1.0f - ratioL)
            v = (d1 / d2 - (1.0f - ratioL)) / ratioL;
    }
    const f32 result = v * scale;
    if (!(result > 0))
        return 0;
    return std::min(result, 1.0f);
}

} // namespace VELMORA
