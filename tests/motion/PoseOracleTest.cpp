// Gene posed by 26_mortifying against an independent MMD runtime, and the IK
// and PMD/PMX checks on the same motion.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "config/ConfigSetup.h"
#include "config/XMLConfig.h"
#include "foundation/RotationMath.h"
#include "foundation/TextConvert.h"
#include "model/BoneFixture.h"
#include "model/records/MMDMorph.h"
#include "model/physics/PhysicsWorld.h"
#include "model/PoseFixture.h"
#include "motion/MotionController.h"
#include "motion/VMDMotion.h"
#include "support/ImportModelAt.h"
#include "support/LogCapture.h"

namespace VELMORA {
namespace {

const std::string kTestData = VELMORA_TESTDATA_DIR;
constexpr f32 kPositionTolerance = 0.01f;
constexpr f32 kRotationTolerance = 0.005f;

// One bone of one frame of the reference, in the file's coordinates.
struct ReferenceBone {
    btVector3 position;
    btQuaternion rotation;
};

struct ReferenceFrame {
    f64 frame = 0;
    std::map<u32, ReferenceBone> bones;
};

std::vector<f32> Numbers(const std::string& text)
{
    std::vector<f32> values;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ','))
        values.push_back(std::stof(item));
    return values;
}

std::vector<ReferenceFrame> ReadReference(const std::string& path)
{
    std::vector<ReferenceFrame> frames;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> columns;
        std::stringstream fields(line);
        std::string column;
        while (std::getline(fields, column, '\t'))
            columns.push_back(column);
        if (columns.size() < 5 || columns[1] == "morph")
            continue;
        const f64 frame = std::stod(columns[0]);
        if (frames.empty() || frames.back().frame != frame)
            frames.push_back({frame, {}});
        const std::vector<f32> p = Numbers(columns[3]);
        const std::vector<f32> q = Numbers(columns[4]);
        frames.back().bones[static_cast<u32>(std::stoul(columns[1]))] = {btVector3(p[0], p[1], p[2]),
                                                                         btQuaternion(q[0], q[1], q[2], q[3])};
    }
    return frames;
}

// The model holds z mirrored; the reference is in the file's axes.
btVector3 FilePosition(const btVector3& v)
{
    return btVector3(v.x(), v.y(), -v.z());
}

btQuaternion FileRotation(const btQuaternion& q)
{
    return btQuaternion(-q.x(), -q.y(), q.z(), q.w());
}

// The world a bone would have if every world were recomputed from the top.
btTransform EagerWorld(const MMDBone& bone)
{
    return bone.parent ? EagerWorld(*bone.parent) * bone.GetLocalTransform() : bone.GetLocalTransform();
}

std::string Name(const MMDBone& bone)
{
    return Utf8(bone.nameJp);
}

// Bones that come before their parent in the evaluation order.
std::vector<MMDBone*> BonesBeforeTheirParent(const MMDModel& model)
{
    std::map<const MMDBone*, u32> position;
    for (u32 i = 0; i < model.sortedBones.Count(); ++i)
        position[model.sortedBones[i].get()] = i;
    std::vector<MMDBone*> found;
    for (const auto& bone : model.sortedBones)
        if (position.count(bone->parent) && position[bone->parent] > position[bone.get()])
            found.push_back(bone.get());
    return found;
}

// True when `test` holds for the bone, one of its ancestors or a bone it
// inherits from (at any depth): what moves that bone may move this one.
template <typename Test>
bool Reaches(const MMDBone& bone, Test test)
{
    std::vector<const MMDBone*> pending{&bone};
    std::set<const MMDBone*> seen;
    while (!pending.empty()) {
        const MMDBone* b = pending.back();
        pending.pop_back();
        if (!b || !seen.insert(b).second)
            continue;
        if (test(*b))
            return true;
        pending.push_back(b->parent);
        pending.push_back(b->inherenceParentBone);
    }
    return false;
}

struct Largest {
    f32 value = 0;
    u32 bone = 0;
    f64 frame = 0;

    void Take(f32 v, u32 b, f64 f)
    {
        if (v > value)
            *this = {v, b, f};
    }
};

// Per bone and overall, the largest differences from the reference.
struct Comparison {
    Largest position, rotation;
    std::map<u32, std::pair<Largest, Largest>> bones;
    u32 compared = 0;

    void Print(const MMDModel& model, const char* title, f32 listAbove) const
    {
        std::printf("%s: %u bone poses\n", title, compared);
        std::printf("  largest position difference %.6f at bone %u (%s), frame %g\n", position.value, position.bone,
                    Name(*model.bones[position.bone]).c_str(), position.frame);
        std::printf("  largest rotation difference %.6f rad at bone %u (%s), frame %g\n", rotation.value,
                    rotation.bone, Name(*model.bones[rotation.bone]).c_str(), rotation.frame);
        for (const auto& [index, worst] : bones) {
            if (worst.first.value > listAbove || worst.second.value > listAbove)
                std::printf("  bone %u (%s): position %.6f at frame %g, rotation %.6f at frame %g\n", index,
                            Name(*model.bones[index]).c_str(), worst.first.value, worst.first.frame,
                            worst.second.value, worst.second.frame);
        }
    }
};

class MortifyingGene : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::filesystem::is_directory(kTestData))
            GTEST_SKIP() << "No test data at " << kTestData << "; the real-file tests are skipped.";
        world = PrepareDefaultRun(config);
        const std::string path = kTestData + "/gene/motion/26_mortifying.vmd";
        LogCapture quiet;
        ASSERT_TRUE(motion.Load(FromUtf8(path.c_str(), static_cast<u32>(path.size()))));
        reference = ReadReference(kTestData + "/oracle/gene_26_mortifying_fk.tsv");
        ASSERT_GE(reference.size(), 40u);
    }

    void TearDown() override
    {
        controllers.clear();
        for (auto& model : models)
            model->Clear();
        models.clear();
        world.reset();
    }

    // Gene imported as a run imports it, physics off, bound to the motion.
    // The IK switch is set before the import, since the rest pose evaluated
    // there stays in bones without the rotate flag.
    MMDModel& Load(const char* relative, bool ik)
    {
        const std::string path = kTestData + "/" + relative;
        auto model = std::make_shared<MMDModel>();
        XMLConfig settings = config;
        settings.globalSettings.enableIK = ik ? 1 : 0;
        LogCapture quiet;
        EXPECT_TRUE(ImportModelAt(*model, settings, FromUtf8(path.c_str(), static_cast<u32>(path.size())), 0, world));
        EXPECT_EQ(model->ikEnabled, ik ? 1 : 0);
        models.push_back(model);
        controllers.push_back(std::make_unique<MotionController>(config, model.get(), &motion));
        return *model;
    }

    // Poses model `i` at frame t: the motion, the morphs, the bone passes.
    void Pose(u32 i, f64 t)
    {
        MMDModel& model = *models[i];
        ClearAllMotion(model);
        controllers[i]->Update(t);
        EvaluateFrame(model);
    }

    // Every bone at every reference frame; `skipPosition` names a bone whose
    // position is not compared.
    Comparison Compare(u32 i, const MMDBone* skipPosition = nullptr)
    {
        MMDModel& model = *models[i];
        Comparison result;
        for (const ReferenceFrame& frame : reference) {
            Pose(i, frame.frame);
            EXPECT_EQ(frame.bones.size(), model.bones.Count()) << frame.frame;
            for (const auto& [index, expected] : frame.bones) {
                if (index >= model.bones.Count()) {
                    ADD_FAILURE() << "bone " << index << " is not in the model";
                    continue;
                }
                const MMDBone& bone = *model.bones[index];
                const btTransform& world = model.bones[index]->GetWorldTransform();
                const f32 dp = &bone == skipPosition ? 0.0f
                                                     : FilePosition(world.getOrigin()).distance(expected.position);
                const f32 dr = RotationDistance(FileRotation(world.getRotation()), expected.rotation);
                result.position.Take(dp, index, frame.frame);
                result.rotation.Take(dr, index, frame.frame);
                result.bones[index].first.Take(dp, index, frame.frame);
                result.bones[index].second.Take(dr, index, frame.frame);
                ++result.compared;
            }
        }
        return result;
    }

    XMLConfig config;
    std::shared_ptr<PhysicsWorld> world;
    VMDMotion motion;
    std::vector<ReferenceFrame> reference;
    std::vector<std::shared_ptr<MMDModel>> models;
    std::vector<std::unique_ptr<MotionController>> controllers;
};

// IK and physics off, every bone at every frame, with the twist bones bound
// to their axes (the default) and free.
TEST_F(MortifyingGene, ForwardPoseMatchesTheReferenceRuntime)
{
    for (i32 fixedAxis : {1, 0}) {
        SCOPED_TRACE(fixedAxis);
        const u32 i = static_cast<u32>(models.size());
        MMDModel& model = Load("gene/Gene_light.pmx", false);
        model.settings.fixedAxisFlag = fixedAxis;

        // 前クローク2_2錘 (deform layer 0) hangs under 前クローク2_2 (layer 2), so
        // it is the one bone evaluated before its parent. The reference
        // places it as if that parent's world were still the identity: at its
        // rest offset from the parent, 93.7 units below the model, at every
        // frame. Our worlds follow the parents whatever the order, so it
        // stays at rest under its parent; its position is checked against
        // that instead.
        const std::vector<MMDBone*> early = BonesBeforeTheirParent(model);
        ASSERT_EQ(early.size(), 1u);
        MMDBone& weight = *early[0];
        EXPECT_EQ(Name(weight), "前クローク2_2錘");

        const Comparison result = Compare(i, &weight);
        result.Print(model, fixedAxis ? "Reference runtime, IK and physics off, default settings"
                                      : "Reference runtime, IK and physics off, fixedAxisFlag 0",
                     0.001f);
        EXPECT_LT(result.position.value, kPositionTolerance);
        EXPECT_LT(result.rotation.value, kRotationTolerance);

        for (const ReferenceFrame& frame : reference) {
            Pose(i, frame.frame);
            const btVector3 offset = FilePosition(weight.origin - weight.parent->origin);
            EXPECT_LT(frame.bones.at(static_cast<u32>(weight.index)).position.distance(offset), 1e-4f) << frame.frame;
            const btVector3 underParent = weight.parent->GetWorldTransform() * weight.offsetFromParent;
            EXPECT_LT(weight.GetWorldTransform().getOrigin().distance(underParent), 1e-5f) << frame.frame;
        }
    }
}

// Every leg and toe chain, every frame of the motion, IK on.
TEST_F(MortifyingGene, LegChainsReachTheirGoalsWithinTheirLimits)
{
    MMDModel& model = Load("gene/Gene_light.pmx", true);
    std::vector<MMDIK*> chains;
    for (const auto& ik : model.iks) {
        const std::string name = Name(*ik->ikBone);
        if (name.find("足ＩＫ") != std::string::npos || name.find("つま先ＩＫ") != std::string::npos)
            chains.push_back(ik.get());
    }
    ASSERT_EQ(chains.size(), 4u);

    // A knee bends the way it bends at rest: the turn from thigh to shin
    // about the knee's x axis keeps its sign.
    auto bend = [](MMDBone& knee, MMDBone& below) {
        const btTransform& world = knee.GetWorldTransform();
        const btVector3 thigh = world.getOrigin() - knee.parent->GetWorldTransform().getOrigin();
        const btVector3 shin = below.GetWorldTransform().getOrigin() - world.getOrigin();
        return thigh.cross(shin).dot(world.getBasis().getColumn(0));
    };
    struct Knee {
        MMDBone* knee;
        MMDBone* below;
        f32 restSign;
    };
    std::vector<Knee> knees;
    for (MMDIK* ik : chains)
        for (u32 j = 0; j < ik->links.Count(); ++j)
            if (ik->links[j].bone->isKnee) {
                MMDBone* below = j == 0 ? ik->targetBone : ik->links[j - 1].bone;
                knees.push_back({ik->links[j].bone, below, bend(*ik->links[j].bone, *below) > 0 ? 1.0f : -1.0f});
            }
    ASSERT_EQ(knees.size(), 2u);

    u32 solves = 0, missed = 0;
    f32 worstReach = 0, worstLimit = 0, worstBend = 0;
    for (u32 frame = 0; frame <= motion.maxFrame; ++frame) {
        Pose(0, frame);
        for (MMDIK* ik : chains) {
            if (ik->disabled)
                continue;
            ++solves;
            const btVector3 goal = ik->ikBone->GetWorldTransform().getOrigin();
            const f32 distance = ik->targetBone->GetWorldTransform().getOrigin().distance(goal);
            // Out of reach when the goal lies beyond the straightened chain.
            MMDBone& root = *ik->links[ik->links.Count() - 1].bone;
            f32 length = 0;
            for (const MMDBone* b = ik->targetBone; b != &root; b = b->parent)
                length += b->offsetLength;
            const f32 rootToGoal = root.GetWorldTransform().getOrigin().distance(goal);
            const bool outOfReach = rootToGoal > length;
            if (!outOfReach)
                worstReach = std::max(worstReach, distance);
            if (distance > kPositionTolerance) {
                std::printf("  frame %u: %s misses its goal by %.4f (%s: root to goal %.4f, chain %.4f)\n", frame,
                            Name(*ik->ikBone).c_str(), distance, outOfReach ? "out of reach" : "reachable", rootToGoal,
                            length);
                ++missed;
                EXPECT_TRUE(outOfReach) << "frame " << frame;
            }
            for (const MMDIKLink& link : ik->links) {
                if (!link.hasLimit)
                    continue;
                btMatrix3x3 basis;
                basis.setRotation(AsQuaternion(link.bone->composedRotation));
                // The limited links here are hinges: no turn about y or z,
                // x within the file's range.
                const f32 x = ExtractBasisAngle1(basis);
                worstLimit = std::max({worstLimit, link.minAngles.x() - x, x - link.maxAngles.x(),
                                       std::fabs(link.bone->composedRotation.value[1]),
                                       std::fabs(link.bone->composedRotation.value[2])});
            }
        }
        for (const Knee& k : knees)
            worstBend = std::max(worstBend, -k.restSign * bend(*k.knee, *k.below));
    }
    std::printf("IK on 26_mortifying: %u leg and toe solves, %u miss their goal by more than %g; largest distance "
                "to a reachable goal %.5f; largest limit excess %g; largest backward knee bend %g\n",
                solves, missed, kPositionTolerance, worstReach, worstLimit, worstBend);
    EXPECT_LT(worstReach, kPositionTolerance);
    EXPECT_LT(worstLimit, 1e-5f);
    EXPECT_LE(worstBend, 0.0f);
}

TEST_F(MortifyingGene, LazyWorldsEqualAnEagerRecomputeWithIK)
{
    MMDModel& model = Load("gene/Gene_light.pmx", true);
    for (const ReferenceFrame& frame : reference) {
        Pose(0, frame.frame);
        for (const auto& bone : model.sortedBones) {
            EXPECT_TRUE(SameBits(bone->GetWorldTransform(), EagerWorld(*bone))) << bone->index << " frame " << frame.frame;
        }
    }
}

// The PMD and PMX files of Gene describe the same skeleton. Without IK every
// bone agrees, but for the bones that follow a twist bone: the PMX ones
// inherit its rotation bound to the axis, the PMD ones (type 9) follow its
// motion rotation, and this motion's twist keys lie up to 0.0005 rad off the
// axis. With IK the chains differ between the files: the PMD knee keeps the
// turn about y and z that the motion gives it and is held to [0.5, 180]
// degrees, the PMX knee turns about x only within [-10, 165]; the PMD file
// holds no limits for the cloak chain's link; the PMX 右腕xca has no rotate
// flag, so its solve starts from the last frame's result and the one-link
// chain ends with another roll about its aim. Bones that none of this moves
// agree with IK on too.
TEST_F(MortifyingGene, PmdAndPmxGiveTheSamePose)
{
    for (bool ik : {false, true}) {
        SCOPED_TRACE(ik);
        const u32 first = static_cast<u32>(models.size());
        MMDModel& pmx = Load("gene/Gene_light.pmx", ik);
        MMDModel& pmd = Load("gene/Gene_light.pmd", ik);
        ASSERT_EQ(pmx.bones.Count(), pmd.bones.Count());
        std::set<const MMDBone*> solved;
        for (const auto& chain : pmx.iks) {
            solved.insert(chain->targetBone);
            for (const MMDIKLink& link : chain->links)
                solved.insert(link.bone);
        }
        auto followsTwist = [&](u32 i) {
            const MMDBone& b = *pmd.bones[i];
            return b.boneType == 9 && b.tailBone && (b.tailBone->flags & kBoneFixedAxis);
        };
        Largest same, twist, chains;
        for (const ReferenceFrame& frame : reference) {
            Pose(first, frame.frame);
            Pose(first + 1, frame.frame);
            for (u32 i = 0; i < pmx.bones.Count(); ++i) {
                const btTransform& a = pmx.bones[i]->GetWorldTransform();
                const btTransform& b = pmd.bones[i]->GetWorldTransform();
                const f32 d = std::max(a.getOrigin().distance(b.getOrigin()),
                                       RotationDistance(a.getRotation(), b.getRotation()));
                if (ik && Reaches(*pmx.bones[i], [&](const MMDBone& b) { return solved.count(&b) != 0; }))
                    chains.Take(d, i, frame.frame);
                else if (followsTwist(i))
                    twist.Take(d, i, frame.frame);
                else
                    same.Take(d, i, frame.frame);
            }
        }
        std::printf("PMD vs PMX, IK %s: largest difference %g at %s frame %g; twist followers %g at %s; "
                    "bones moved by a chain %g at %s frame %g\n",
                    ik ? "on" : "off", same.value, Name(*pmx.bones[same.bone]).c_str(), same.frame, twist.value,
                    Name(*pmx.bones[twist.bone]).c_str(), chains.value, Name(*pmx.bones[chains.bone]).c_str(),
                    chains.frame);
        EXPECT_LT(same.value, 1e-4f);
        EXPECT_LT(twist.value, 1e-3f);
    }
}

} // namespace
} // namespace VELMORA
