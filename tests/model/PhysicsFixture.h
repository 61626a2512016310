/*
 * Sets up a small bone chain in a live physics world and supplies writers for single PMD and PMX
 * body and joint records. The record structs start from usable defaults, so a test changes only
 * the fields it is about and then turns the record into bytes. PMD body bytes can go to AddBody,
 * which parses them and puts the body into the world; PMX records are appended to a writer the
 * test owns. The index sizes and encoding given to that writer have to agree with the model's PMX
 * globals.
 */
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "config/XMLConfig.h"
#include "model/records/MMDBone.h"
#include "model/physics/MMDJoint.h"
#include "model/records/MMDModel.h"
#include "model/physics/MMDRigidBody.h"
#include "model/physics/PhysicsWorld.h"
#include "model/FiniteChecks.h"
#include "support/ByteWriter.h"

namespace VELMORA {

// Bone i of the fixture model: its name and rest position; each bone hangs
// under the one before it, the first under the root.
struct FixtureBone {
    // The origin is in model space, not relative to the bone before it.
    std::u16string name;
    btVector3 origin;
};

// A model as the readers leave it before the rigid-body section: settings
// at their defaults, a root bone, a chain of named bones posed at rest
// (world transform = translation to the rest position), and a physics
// world with its floor. The model is released before the world.
class PhysicsFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // "tip" at height 17 therefore rests 2 above "hair*" at 15.
        Build({{u"root", {0, 0, 0}}, {u"spine", {0, 10, 0}}, {u"hair*", {1, 15, 2}}, {u"tip", {1, 17, 2}}});
    }

    // A test may call this again to replace the chain from SetUp. Bodies added before belong to
    // the old model and have to be added anew.
    void Build(const std::vector<FixtureBone>& bones)
    {
        // The old model has to go first, because the assignment to `world` further down lets go of
        // the old world.
        model.reset();
        // Back to defaults, so changes to `config` made before Build are lost. Those made after it
        // reach the model's copy through SyncSettings.
        config = XMLConfig();
        config.globalSettings.Validate();
        config.bulletPhysics.Validate();
        world = std::make_shared<PhysicsWorld>();
        world->Create(config);
        model = std::make_unique<MMDModel>();
        model->SetSettings(config.globalSettings);
        model->physicsSettings = config.bulletPhysics;
        model->SetPhysicsWorld(world);
        model->SetRootBone(std::make_shared<MMDBone>(model.get()));
        // The chain starts at the model's own root bone, which is not in the bone list. In the
        // default chain, bone 0 is named "root" and hangs under that root bone, and "spine" hangs
        // under bone 0.
        MMDBone* parent = model->rootBone.get();
        for (size_t i = 0; i < bones.size(); ++i) {
            auto bone = std::make_shared<MMDBone>(model.get());
            bone->index = static_cast<i32>(i);
            bone->nameJp = StringW(bones[i].name.c_str());
            bone->origin = bones[i].origin;
            bone->worldTransform = btTransform(btMatrix3x3::getIdentity(), bones[i].origin);
            bone->parent = parent;
            parent = bone.get();
            model->bones.PushBack(bone);
        }
    }

    // The model's settings copy follows the configuration.
    void SyncSettings() { model->physicsSettings = config.bulletPhysics; }

    // Sets only these three global bytes and leaves the others as they are. Call it after Build,
    // which makes a new model.
    void SetPmxGlobals(u8 encoding, u8 boneIndexSize, u8 bodyIndexSize)
    {
        model->pmxGlobals[0] = encoding;
        model->pmxGlobals[5] = boneIndexSize;
        model->pmxGlobals[7] = bodyIndexSize;
    }

    // The parser gets a bare pointer without a length, so the record must be complete.
    std::shared_ptr<MMDRigidBody> AddBody(const std::vector<u8>& pmdRecord)
    {
        auto body = std::make_shared<MMDRigidBody>(model.get());
        // The index is the count before the push: the first body gets 0 and the second 1, the two
        // that the joint records name by default.
        body->ParsePMD(static_cast<i32>(model->rigidBodies.Count()), pmdRecord.data(), config);
        body->AddToWorld();
        model->rigidBodies.PushBack(body);
        return body;
    }

    // The reference is good only until the next Build, which replaces the world.
    btDiscreteDynamicsWorld& Dynamics() { return *world->DynamicsWorld(); }

    // Members are destroyed in reverse order, so the model goes before the world without a
    // TearDown. Keep `model` declared last.
    XMLConfig config;
    std::shared_ptr<PhysicsWorld> world;
    std::unique_ptr<MMDModel> model;
};

// One 83-byte PMD rigid-body record; `name` holds Shift-JIS bytes.
struct PmdBodyRecord {
    std::string name = "body";
    u16 bone = 0;
    u8 group = 0;
    u16 mask = 0xFFFF;
    u8 shape = 0;
    btVector3 size{1, 1, 1};
    btVector3 position{0, 0, 0};
    btVector3 rotation{0, 0, 0};
    f32 mass = 1, linearDamping = 0.5f, angularDamping = 0.5f, restitution = 0, friction = 0.5f;
    u8 mode = 1;

    // The parts add up to the record size: 26 bytes up to the shape, 36 for the three vectors, 20
    // for the five floats and 1 for the mode, 83 in all.
    std::vector<u8> Bytes() const
    {
        ByteWriter w;
        w.Fixed(name, 20).U16(bone).U8(group).U16(mask).U8(shape);
        for (const btVector3* v : {&size, &position, &rotation})
            w.F32s({v->x(), v->y(), v->z()});
        w.F32s({mass, linearDamping, angularDamping, restitution, friction}).U8(mode);
        return w.bytes;
    }
};

// One PMX rigid-body record; the position is in model space.
struct PmxBodyRecord {
    std::u16string name = u"body";
    std::u16string nameEn = u"Body";
    i32 bone = 0;
    u8 group = 0;
    u16 mask = 0xFFFF;
    u8 shape = 0;
    f32 size[3] = {1, 1, 1};
    btVector3 position{0, 0, 0};
    btVector3 rotation{0, 0, 0};
    f32 mass = 1, linearDamping = 0.5f, angularDamping = 0.5f, restitution = 0, friction = 0.5f;
    u8 mode = 1;

    // Appends to the caller's writer, so several records can follow one another. The length varies
    // with the names and the index size: with a 2-byte bone index, 63 bytes follow the names.
    void Write(ByteWriter& w, u32 boneIndexSize, u32 encoding) const
    {
        w.Text(name, encoding).Text(nameEn, encoding).Index(bone, boneIndexSize).U8(group).U16(mask).U8(shape);
        w.F32s({size[0], size[1], size[2]});
        for (const btVector3* v : {&position, &rotation})
            w.F32s({v->x(), v->y(), v->z()});
        w.F32s({mass, linearDamping, angularDamping, restitution, friction}).U8(mode);
    }
};

// The eight vectors of a joint record, as the file holds them.
struct JointVectors {
    btVector3 position{0, 0, 0};
    btVector3 rotation{0, 0, 0};
    btVector3 linearLower{0, 0, 0};
    btVector3 linearUpper{0, 0, 0};
    btVector3 angularLower{0, 0, 0};
    btVector3 angularUpper{0, 0, 0};
    btVector3 linearSpring{0, 0, 0};
    btVector3 angularSpring{0, 0, 0};

    // Both formats share this order. Eight vectors of three floats make 96 bytes; swapping two of
    // them would keep the size and change the meaning.
    void Write(ByteWriter& w) const
    {
        for (const btVector3* v : {&position, &rotation, &linearLower, &linearUpper, &angularLower, &angularUpper,
                                   &linearSpring, &angularSpring})
            w.F32s({v->x(), v->y(), v->z()});
    }
};

// A PMD joint record takes 124 bytes: 20 for the name, 4 for each body index and 96 for the
// vectors.
struct PmdJointRecord {
    std::string name = "joint";
    u32 bodyA = 0;
    u32 bodyB = 1;
    JointVectors v;

    std::vector<u8> Bytes() const
    {
        ByteWriter w;
        w.Fixed(name, 20).U32(bodyA).U32(bodyB);
        v.Write(w);
        return w.bytes;
    }
};

// Unlike the PMD record, this one has a type byte, signed body indices of variable size and names
// in the file's encoding, so it has no fixed length.
struct PmxJointRecord {
    std::u16string name = u"joint";
    std::u16string nameEn = u"Joint";
    u8 type = 0;
    i32 bodyA = 0;
    i32 bodyB = 1;
    JointVectors v;

    void Write(ByteWriter& w, u32 bodyIndexSize, u32 encoding) const
    {
        w.Text(name, encoding).Text(nameEn, encoding).U8(type);
        w.Index(bodyA, bodyIndexSize).Index(bodyB, bodyIndexSize);
        v.Write(w);
    }
};

// Lets a test compare a name with an ordinary UTF-8 string.
inline std::string NameUtf8(const StringW& s)
{
    return ByteWriter::Utf8(std::u16string(s.CStr(), s.Length()));
}

// Components equal within `tolerance`.
inline ::testing::AssertionResult Near(const btVector3& a, const btVector3& b, f32 tolerance = 1e-5f)
{
    // The test is written as "not within" because a comparison with NaN is false: a NaN component
    // fails here, whereas "greater than tolerance" would let it pass. Two equal infinities fail as
    // well, since their difference is NaN. A difference of exactly the tolerance passes.
    for (int i = 0; i < 3; ++i)
        if (!(std::fabs(a[i] - b[i]) <= tolerance))
            return ::testing::AssertionFailure() << "(" << a.x() << ", " << a.y() << ", " << a.z() << ") vs ("
                                                 << b.x() << ", " << b.y() << ", " << b.z() << ")";
    return ::testing::AssertionSuccess();
}

} // namespace VELMORA
