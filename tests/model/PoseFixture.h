#pragma once

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <memory>

#include <gtest/gtest.h>

#include "config/BulletPhysicsSettings.h"
#include "config/ConfigSetup.h"
#include "config/GlobalSettings.h"
#include "model/records/MMDBone.h"
#include "model/records/MMDIK.h"
#include "config/XMLConfig.h"
#include "model/records/MMDModel.h"
#include "model/physics/PhysicsWorld.h"
#include "model/FiniteChecks.h"
#include "model/PoseDriver.h"

namespace VELMORA {

// The default settings made ready as a run makes them, and the world the
// models of a real-file test are imported into.
inline std::shared_ptr<PhysicsWorld> PrepareDefaultRun(XMLConfig& config)
{
    config.globalSettings.Validate();
    ApplyDependentFlags(config.globalSettings);
    config.bulletPhysics.Validate();
    auto world = std::make_shared<PhysicsWorld>();
    world->Create(config);
    return world;
}

inline constexpr u32 kPmd = 1;
inline constexpr u32 kPmx = 2;
inline constexpr u32 kRotateMove = kBoneRotate | kBoneTranslate;

// A hand-built model for pose tests: file order is the evaluation order,
// settings at their defaults, IK on.
class PoseModel {
public:
    explicit PoseModel(u32 fileType)
    {
        model = std::make_unique<MMDModel>();
        GlobalSettings settings;
        settings.Validate();
        ApplyDependentFlags(settings);
        model->SetSettings(settings);
        model->physicsSettings.Validate();
        model->fileType = fileType;
        model->ikEnabled = 1;
        model->ikLoopMinIterations = settings.ikLoopMinIterations;
        model->SetRootBone(std::make_shared<MMDBone>(model.get()));
    }

    ~PoseModel() { model->Clear(); }

    // A bone at `origin` under bone `parent` (-1: the root).
    MMDBone& Add(const btVector3& origin, i32 parent = -1, u32 flags = kRotateMove)
    {
        auto bone = std::make_shared<MMDBone>(model.get());
        bone->index = static_cast<i32>(model->bones.Count());
        bone->origin = origin;
        bone->flags = flags;
        bone->originalParentBoneID = parent;
        bone->parent = parent >= 0 ? model->bones[static_cast<u32>(parent)].get() : model->rootBone.get();
        bone->hasRootParent = parent < 0;
        bone->worldTransform.setOrigin(origin);
        bone->ComputeOffset();
        model->bones.PushBack(bone);
        model->sortedBones.PushBack(bone);
        return *bone;
    }

    // A chain on `ikBone` (PMX: owned by it) with links listed from the
    // target side to the root.
    MMDIK& AddIK(MMDBone& ikBone, MMDBone& target, std::initializer_list<MMDBone*> linkBones, u32 loops = 40,
                 f32 limitAngle = 2.0f)
    {
        auto ik = std::make_shared<MMDIK>(model.get());
        ik->ikBone = &ikBone;
        ik->targetBone = &target;
        ik->loopCount = loops;
        ik->limitAngle = limitAngle;
        ik->links.Resize(static_cast<u32>(linkBones.size()));
        u32 i = 0;
        for (MMDBone* bone : linkBones)
            ik->links[i++].bone = bone;
        if (model->fileType == kPmx)
            ikBone.ik = ik;
        model->iks.PushBack(ik);
        return *ik;
    }

    MMDBone& operator[](u32 i) { return *model->bones[i]; }

    std::unique_ptr<MMDModel> model;
};

inline btQuaternion AxisAngle(f32 x, f32 y, f32 z, f32 angle)
{
    return btQuaternion(btVector3(x, y, z), angle);
}

inline PoseValue Rotation(const btQuaternion& q)
{
    return PoseValue{{q.x(), q.y(), q.z(), q.w()}, 0};
}

inline PoseValue Translation(f32 x, f32 y, f32 z)
{
    return PoseValue{{x, y, z, 0}, 0};
}

inline btQuaternion AsQuaternion(const PoseValue& p)
{
    return btQuaternion(p.value[0], p.value[1], p.value[2], p.value[3]);
}

// The angle between two rotations, in radians (from the vector part of
// the difference, which stays accurate for small angles where acos does not).
inline f32 RotationDistance(const btQuaternion& a, const btQuaternion& b)
{
    const btQuaternion d = a.normalized().inverse() * b.normalized();
    const f32 v = std::sqrt(d.x() * d.x() + d.y() * d.y() + d.z() * d.z());
    return 2.0f * std::atan2(v, std::fabs(d.w()));
}

inline void ExpectNear(const btVector3& actual, const btVector3& expected, f32 tolerance = 1e-5f)
{
    EXPECT_NEAR(actual.x(), expected.x(), tolerance);
    EXPECT_NEAR(actual.y(), expected.y(), tolerance);
    EXPECT_NEAR(actual.z(), expected.z(), tolerance);
}

inline void ExpectRotation(const btQuaternion& actual, const btQuaternion& expected, f32 tolerance = 1e-5f)
{
    EXPECT_LT(RotationDistance(actual, expected), tolerance)
        << "got (" << actual.x() << ", " << actual.y() << ", " << actual.z() << ", " << actual.w() << ") want ("
        << expected.x() << ", " << expected.y() << ", " << expected.z() << ", " << expected.w() << ")";
}


inline bool SameBits(const btTransform& a, const btTransform& b)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (std::memcmp(&a.getBasis()[r][c], &b.getBasis()[r][c], sizeof(f32)) != 0)
                return false;
    for (int c = 0; c < 3; ++c)
        if (std::memcmp(&a.getOrigin()[c], &b.getOrigin()[c], sizeof(f32)) != 0)
            return false;
    return true;
}

} // namespace VELMORA
