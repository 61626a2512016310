#pragma once

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "config/ConfigSetup.h"
#include "config/XMLConfig.h"
#include "foundation/TextConvert.h"
#include "model/records/MMDBone.h"
#include "model/physics/MMDJoint.h"
#include "model/records/MMDModel.h"
#include "model/physics/MMDRigidBody.h"
#include "model/pose/ModelFrameDriver.h"
#include "model/physics/PhysicsWorld.h"
#include "motion/MotionController.h"
#include "motion/VMDMotion.h"
#include "support/ImportModelAt.h"
#include "support/LogCapture.h"

namespace VELMORA {

// How far the links of a model's physics chains turn while a motion bakes.
// A link is a bone that a simulated body drives and whose body hangs by a
// joint from the body of the nearest ancestor bone that has one; its turn
// is measured against that ancestor, where the joint's limits apply, and
// it is zero in the rest pose. Any model and motion: the chain-limit test
// and bench/chain_turns use it.

// One bone of a physics chain.
struct ChainLink {
    u32 bone = 0;        // index in MMDModel::bones
    u32 anchor = 0;      // the ancestor whose body the joint joins
    f32 mass = 0;        // of the link's body
    f32 anchorMass = 0;  // of the anchor's body; 0 when it follows its bone
    f32 jointLimit = 0;  // the largest turn the joint allows, radians
    std::string name;

    // Lighter than the simulated body it hangs from: such a link is easily
    // thrown about by the heavier one.
    bool Light() const { return anchorMass > 0 && mass < anchorMass; }
};

// Per link over one bake.
struct ChainTurnCount {
    u32 keys = 0;         // frames recorded
    u32 beyondAngle = 0;  // frames turned more than the given angle
    u32 beyondLimit = 0;  // frames turned more than 1.5 times the joint limit
    f64 largest = 0;      // radians
    f64 largestGap = 0;   // model units between the bone's head and where its parent puts it
};

// The largest turn a joint's angular limits allow: the length of the
// rotation vector at the corner of the limit box. A free axis (lower above
// upper) allows half a turn.
inline f32 JointTurnLimit(const MMDJoint& joint)
{
    f32 sum = 0;
    for (int axis = 0; axis < 3; ++axis) {
        const f32 lo = joint.angularLower[axis], hi = joint.angularUpper[axis];
        const f32 bound = lo > hi ? 3.1415927f : std::max(std::fabs(lo), std::fabs(hi));
        sum += bound * bound;
    }
    return std::sqrt(sum);
}

// The body bound to a bone, simulated or bone-following; null when none.
inline const MMDRigidBody* BodyOfBone(const MMDModel& model, const MMDBone& bone)
{
    if (bone.dynamicRigidBody)
        return bone.dynamicRigidBody;
    for (const std::shared_ptr<MMDRigidBody>& body : model.rigidBodies)
        if (body->bone == &bone && !body->noBone)
            return body.get();
    return nullptr;
}

inline std::vector<ChainLink> FindChainLinks(const MMDModel& model)
{
    std::vector<ChainLink> links;
    for (u32 i = 0; i < model.bones.Count(); ++i) {
        const MMDBone& bone = *model.bones[i];
        const MMDRigidBody* body = bone.dynamicRigidBody;
        if (!body || body->mode == 0 || body->freezeListed || !bone.parent)
            continue;
        const MMDBone* anchor = bone.parent;
        const MMDRigidBody* anchorBody = nullptr;
        for (; anchor && !(anchorBody = BodyOfBone(model, *anchor)); anchor = anchor->parent) {
        }
        if (!anchor || anchor->index < 0)
            continue;
        f32 limit = -1;
        for (const std::shared_ptr<MMDJoint>& joint : model.joints) {
            const bool joins = (joint->bodyA.get() == body && joint->bodyB.get() == anchorBody) ||
                               (joint->bodyB.get() == body && joint->bodyA.get() == anchorBody);
            if (joins)
                limit = std::max(limit, JointTurnLimit(*joint));
        }
        if (limit < 0)
            continue;
        ChainLink link;
        link.bone = i;
        link.anchor = static_cast<u32>(anchor->index);
        link.mass = body->mass;
        link.anchorMass = anchorBody->mode == 0 ? 0.0f : anchorBody->mass;
        link.jointLimit = limit;
        link.name = ToUtf8(bone.nameJp).CStr();
        links.push_back(link);
    }
    return links;
}

// The link's turn against its anchor, radians.
inline f64 ChainTurn(MMDModel& model, const ChainLink& link)
{
    const btMatrix3x3 world = model.bones[link.bone]->GetWorldTransform().getBasis();
    const btMatrix3x3 anchor = model.bones[link.anchor]->GetWorldTransform().getBasis();
    btQuaternion q;
    (anchor.transpose() * world).getRotation(q);
    const f64 w = std::min(1.0, std::fabs(static_cast<f64>(q.w())));
    return 2 * std::acos(w);
}

// Distance of a bone's head from where its parent's world puts it.
inline f64 AttachmentGap(MMDBone& bone)
{
    if (!bone.parent)
        return 0;
    const btTransform& parent = bone.parent->GetWorldTransform();
    return (bone.GetWorldTransform().getOrigin() - parent * bone.offsetFromParent).length();
}

inline f64 Median(std::vector<u32> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

// A model and one motion read as a run reads them, baked frame by frame
// with the frame driver of the bake.
class ChainTurnRun {
public:
    ~ChainTurnRun()
    {
        controller.reset();
        if (model)
            model->Clear();
        model.reset();
        world.reset();
    }

    // Reads both files with the default settings and the warm-up given in
    // seconds. False when a file could not be read.
    bool Load(const std::string& modelPath, const std::string& motionPath, i32 warmUpSeconds)
    {
        config.globalSettings.Validate();
        ApplyDependentFlags(config.globalSettings);
        config.bulletPhysics.Validate();
        config.globalSettings.animAwakeWaitingTime = warmUpSeconds;
        world = std::make_shared<PhysicsWorld>();
        world->Create(config);
        model = std::make_shared<MMDModel>();
        LogCapture quiet;
        if (!ImportModelAt(*model, config, Wide(modelPath), 1, world))
            return false;
        ApplyEffectiveScale(config, model->boundingBoxSize.y());
        return motion.Load(Wide(motionPath));
    }

    // Bakes every frame of the motion (one key per frame) and counts, per
    // link, the keys at which it turned more than `angle` radians.
    std::vector<ChainTurnCount> Bake(const std::vector<ChainLink>& links, f64 angle)
    {
        std::vector<ChainTurnCount> counts(links.size());
        controller = std::make_unique<MotionController>(config, model.get(), &motion);
        model->SetupPhysics(config);
        const FramePoser pose = [this](f64 t) { controller->Update(t); };
        WarmUpModel(config, *model, pose, 0);
        const MotionStepRate rate = GetMotionStepRate(config, *model);
        for (u32 f = 0; f <= motion.maxFrame; ++f) {
            RunModelFrame(*model, pose, rate, f, 0);
            for (std::size_t i = 0; i < links.size(); ++i) {
                const f64 turn = ChainTurn(*model, links[i]);
                ChainTurnCount& c = counts[i];
                ++c.keys;
                c.beyondAngle += turn > angle ? 1 : 0;
                c.beyondLimit += turn > 1.5 * links[i].jointLimit ? 1 : 0;
                c.largest = std::max(c.largest, turn);
                c.largestGap = std::max(c.largestGap, AttachmentGap(*model->bones[links[i].bone]));
            }
        }
        return counts;
    }

    XMLConfig config;
    std::shared_ptr<PhysicsWorld> world;
    std::shared_ptr<MMDModel> model;
    VMDMotion motion;
    std::unique_ptr<MotionController> controller;

private:
    static StringW Wide(const std::string& utf8) { return FromUtf8(utf8.c_str(), static_cast<u32>(utf8.size())); }
};

} // namespace VELMORA
