/*
 * Builds small bone models in memory, lays them out as export nodes and compares the resulting
 * tree with the expected one, mostly by bone name. A typical test adds bones to a SkeletonModel,
 * sets type levels, weights and flags on them, and only then calls LayOutSkeleton, which sees the
 * model as it stands at that moment. ParentsOf turns the placements into a child-to-parent map,
 * while ChildrenOf also keeps the order of siblings. Other tests question the parts on their own:
 * the pruning rule in IsBoneNeeded, the ancestor searches, and the parent ids that
 * ComputeParentBoneIDs stores on the bones.
 */
#include <gtest/gtest.h>

#include <functional>

#include "SkeletonFixture.h"
#include "export/FbxSkeleton.h"

namespace VELMORA {
namespace {

// A left-side humanoid: the root holds the lower body and a parentless
// centre bone, the centre holds the upper body (or the root holds both
// bodies directly when `bodiesUnderRoot`). An arm twist bone sits between
// the arm and the elbow.
struct Humanoid {
    // Stays null when both bodies hang directly under the root, so a test must not use it after
    // building that form. The three pointers refer to bones held by the model and are of no use
    // once the model is gone.
    MMDBone* center = nullptr;
    MMDBone* upper = nullptr;
    MMDBone* lower = nullptr;
};

// Levels rise by one along each chain, and a bone that ends one chain can start another: the upper
// body is body 2 and arm 1, the lower body is body 1 and leg 1, the wrist is arm 5 and hand 1.
// Changing one of these numbers breaks the link to the next level, which is looked up as level
// minus one.
Humanoid BuildHumanoid(SkeletonModel& m, bool bodiesUnderRoot = false)
{
    Humanoid h;
    if (!bodiesUnderRoot) {
        h.center = &m.Add("Center");
        // The centre has no humanoid type, and its two humanoid children would not keep it when
        // null bones are pruned. The weight does, which the parent id test relies on.
        h.center->weightedVertexCount = 1;
    }
    // With a null centre the bone is added under the root, so this one call serves both shapes.
    h.upper = &m.Add("UpperBody", h.center, u"上半身");
    h.upper->bodyBoneType = 2;
    h.upper->armBoneType = 1;
    m.Add("Neck", h.upper, u"首").bodyBoneType = 4;
    MMDBone& shoulder = m.Add("Shoulder", h.upper, u"左肩");
    shoulder.armBoneType = 2;
    MMDBone& arm = m.Add("Arm", &shoulder, u"左腕");
    arm.armBoneType = 3;
    MMDBone& twist = m.Add("Twist", &arm, u"左腕捩");
    // Gives the twist a role of its own, so that it gets a node next to the elbow instead of being
    // pruned.
    twist.weightedVertexCount = 1;
    MMDBone& elbow = m.Add("Elbow", &twist, u"左ひじ");
    elbow.armBoneType = 4;
    MMDBone& wrist = m.Add("Wrist", &elbow, u"左手首");
    wrist.armBoneType = 5;
    wrist.handBoneType = 1;
    MMDBone& thumb1 = m.Add("Thumb1", &wrist, u"左親指１");
    // Level 3 follows the wrist's level 1 directly. The gap at level 2 is where the generated
    // thumb base belongs.
    thumb1.handBoneType = 3;
    m.Add("Thumb2", &thumb1, u"左親指２").handBoneType = 4;

    h.lower = &m.Add("LowerBody", h.center, u"下半身");
    h.lower->bodyBoneType = 1;
    h.lower->legBoneType = 1;
    MMDBone& leg = m.Add("Leg", h.lower, u"左足");
    leg.legBoneType = 2;
    MMDBone& knee = m.Add("Knee", &leg, u"左ひざ");
    knee.legBoneType = 3;
    m.Add("Ankle", &knee, u"左足首").legBoneType = 4;

    // A number past those of the file bones: with the centre there are 14 of them, so the thumb
    // base gets 15. It has to be computed after the last Add, or it could collide with a later
    // bone.
    const i32 afterFiles = static_cast<i32>(m.model->bones.Count()) + 1;
    m.Generate(m.model->leftThumb0MBone, "LeftThumb0M", u"左親指０Ｍ", afterFiles);
    return h;
}

// Checks that the first placement is the one top node and that the others have a parent. The
// assertion on an empty list leaves only this helper, not the calling test, but it keeps the
// access to the first element valid.
void ExpectEveryNodeInTheTree(const Array<BonePlacement>& placements)
{
    ASSERT_FALSE(placements.Empty());
    EXPECT_EQ(placements[0].parent, nullptr);
    for (u32 i = 1; i < placements.Count(); ++i)
        EXPECT_NE(placements[i].parent, nullptr) << Label(placements[i].bone) << " has no parent node";
}

TEST(SkeletonLayout, DefaultSettingsGiveTheHumanoidShape)
{
    SkeletonModel m;
    BuildHumanoid(m);
    const Array<BonePlacement> placements = LayOutSkeleton(*m.model, m.config);

    // Three entries differ from the file hierarchy on purpose. UpperBody moves from Center to
    // LowerBody (body 2 looks for body 1), Elbow skips Twist (arm 4 looks for arm 3), and Thumb1
    // moves from Wrist to the generated LeftThumb0M. The empty string stands for no parent.
    const std::map<std::string, std::string> expected = {
        {"Root", ""},          {"LowerBody", "Root"},   {"Center", "Root"},          {"UpperBody", "LowerBody"},
        {"Neck", "UpperBody"}, {"Shoulder", "UpperBody"}, {"Arm", "Shoulder"},       {"Twist", "Arm"},
        {"Elbow", "Arm"},      {"Wrist", "Elbow"},      {"LeftThumb0M", "Wrist"},    {"Thumb1", "LeftThumb0M"},
        {"Thumb2", "Thumb1"},  {"Leg", "LowerBody"},    {"Knee", "Leg"},             {"Ankle", "Knee"},
    };
    EXPECT_EQ(ParentsOf(placements), expected);
    // The map above says nothing about sibling order, so it is checked here: the lower body comes
    // before the parentless centre.
    EXPECT_EQ(ChildrenOf(placements, "Root"), (std::vector<std::string>{"LowerBody", "Center"}));
    // Parents come before their children, so nodes can be made in order.
    std::map<std::string, bool> made;
    // Looking up a name that has not been made yet yields false, so a child placed ahead of its
    // parent fails here.
    for (const BonePlacement& placement : placements) {
        EXPECT_TRUE(!placement.parent || made[Label(placement.parent)]) << Label(placement.bone);
        made[Label(placement.bone)] = true;
        EXPECT_EQ(placement.special, placement.bone == m.model->leftThumb0MBone.get());
    }
}

TEST(SkeletonLayout, CharacterBoneHoldsTheLowerBodyAndTheParentlessBones)
{
    SkeletonModel m;
    BuildHumanoid(m);
    m.Settings().dummyCharBoneFlag = 1;
    // The number 99 lies well above those of the humanoid's bones and its thumb base, so the ids
    // stay distinct.
    m.Generate(m.model->charBone, "Char", u"キャラ", 99);
    const Array<BonePlacement> placements = LayOutSkeleton(*m.model, m.config);

    EXPECT_EQ(ChildrenOf(placements, "Root"), (std::vector<std::string>{"Char"}));
    EXPECT_EQ(ChildrenOf(placements, "Char"), (std::vector<std::string>{"LowerBody", "Center"}));
    EXPECT_EQ(ParentsOf(placements)["UpperBody"], "LowerBody");
    ExpectEveryNodeInTheTree(placements);
}

// The upper body is a child of the root: the root's chains look for the
// lower body before it has a node. It waits and goes under the lower body.
TEST(SkeletonLayout, UpperBodyUnderTheRootWaitsForTheLowerBody)
{
    // The lower body's own parent depends on the character bone, so the waiting upper body is
    // tried both with and without one.
    for (const i32 dummyChar : {0, 1}) {
        SCOPED_TRACE(dummyChar);
        SkeletonModel m;
        BuildHumanoid(m, true);
        m.Settings().dummyCharBoneFlag = dummyChar;
        if (dummyChar)
            m.Generate(m.model->charBone, "Char", u"キャラ", 99);
        const Array<BonePlacement> placements = LayOutSkeleton(*m.model, m.config);

        ExpectEveryNodeInTheTree(placements);
        // Not const, because the lookups below use operator[]. A missing bone then reads as an
        // empty name and fails the comparison.
        std::map<std::string, std::string> parents = ParentsOf(placements);
        EXPECT_EQ(parents["UpperBody"], "LowerBody");
        EXPECT_EQ(parents["LowerBody"], dummyChar ? "Char" : "Root");
        EXPECT_EQ(parents["Shoulder"], "UpperBody");
        // First among the lower body's children, as if placed by its chains.
        EXPECT_EQ(ChildrenOf(placements, "LowerBody").front(), "UpperBody");
        // Without a centre there are 13 file bones. The root and the thumb base make 15
        // placements, and the character bone makes 16. A bone placed twice, once while waiting and
        // once later, would show here.
        EXPECT_EQ(placements.Count(), m.model->bones.Count() + (dummyChar ? 3u : 2u));
    }
}

TEST(SkeletonLayout, HumanoidBoneWhosePredecessorNeverComesGoesUnderTheTop)
{
    // The lower body hangs below the upper body and no character bone
    // exists to fetch it first: the upper body would wait forever.
    SkeletonModel m;
    MMDBone& upper = m.Add("UpperBody", nullptr, u"上半身");
    upper.bodyBoneType = 2;
    m.Add("LowerBody", &upper, u"下半身").bodyBoneType = 1;
    // The flag is on but no character bone was generated, so the layout has to cope with the flag
    // and the bone disagreeing. The upper body falls back to the root, and the lower body keeps
    // its file parent.
    m.Settings().dummyCharBoneFlag = 1;
    const Array<BonePlacement> placements = LayOutSkeleton(*m.model, m.config);

    ExpectEveryNodeInTheTree(placements);
    EXPECT_EQ(ParentsOf(placements),
              (std::map<std::string, std::string>{{"Root", ""}, {"UpperBody", "Root"}, {"LowerBody", "UpperBody"}}));
}

// Pred (level - 1) -> Twist -> Bone (level): with the kind's flag the bone
// skips the twist bone and hangs under its predecessor.
TEST(SkeletonLayout, EachHumanoidKindHangsUnderItsPredecessor)
{
    // Pointers to members let one loop body cover the four kinds, each with its own type field and
    // its own flag.
    struct Case {
        const char* kind;
        i8 MMDBone::*type;
        i32 GlobalSettings::*flag;
        i32 level;
    };
    const Case cases[] = {
        {"body", &MMDBone::bodyBoneType, &GlobalSettings::bodyBone4Humanoid, 3},
        {"arm", &MMDBone::armBoneType, &GlobalSettings::armBone4Humanoid, 5},
        {"leg", &MMDBone::legBoneType, &GlobalSettings::legBone4Humanoid, 3},
        {"hand", &MMDBone::handBoneType, &GlobalSettings::handBone4Humanoid, 3},
    };
    for (const Case& c : cases) {
        for (const i32 flag : {1, 0}) {
            SCOPED_TRACE(std::string(c.kind) + (flag ? " on" : " off"));
            SkeletonModel m;
            MMDBone& pred = m.Add("Pred");
            // For the arm row this makes Pred level 4 and Bone level 5, with the twist between
            // them in the file hierarchy.
            pred.*c.type = c.level - 1;
            MMDBone& twist = m.Add("Twist", &pred);
            twist.weightedVertexCount = 1;
            m.Add("Bone", &twist).*c.type = c.level;
            m.Settings().*c.flag = flag;

            const Array<BonePlacement> placements = LayOutSkeleton(*m.model, m.config);
            std::map<std::string, std::string> parents = ParentsOf(placements);
            // With the flag off the type is ignored for placement and the file parent stands. The
            // twist stays under Pred in both runs.
            EXPECT_EQ(parents["Bone"], flag ? "Pred" : "Twist");
            EXPECT_EQ(parents["Twist"], "Pred");
        }
    }
}

TEST(SkeletonLayout, ThumbBasesSitBetweenWristAndFirstJointOnBothSides)
{
    SkeletonModel m;
    for (const char16_t* side : {u"左", u"右"}) {
        // The side is told by the first character of the name, and both sides share one model, so
        // a match that ignored the side would attach a thumb to the wrong wrist.
        const bool left = side[0] == u'左';
        MMDBone& wrist = m.Add(left ? "LeftWrist" : "RightWrist", nullptr, left ? u"左手首" : u"右手首");
        wrist.handBoneType = 1;
        // Full-width digit on the left, half-width on the right.
        m.Add(left ? "LeftThumb1" : "RightThumb1", &wrist, left ? u"左親指１" : u"右親指1").handBoneType = 3;
    }
    // The ids 10 and 11 are clear of the four file bones. The generated names mix digit widths in
    // the same way as the joints.
    m.Generate(m.model->leftThumb0MBone, "LeftThumb0M", u"左親指０Ｍ", 10);
    m.Generate(m.model->rightThumb0MBone, "RightThumb0M", u"右親指0M", 11);
    const Array<BonePlacement> placements = LayOutSkeleton(*m.model, m.config);

    std::map<std::string, std::string> parents = ParentsOf(placements);
    EXPECT_EQ(parents["LeftThumb0M"], "LeftWrist");
    EXPECT_EQ(parents["LeftThumb1"], "LeftThumb0M");
    EXPECT_EQ(parents["RightThumb0M"], "RightWrist");
    EXPECT_EQ(parents["RightThumb1"], "RightThumb0M");
}

TEST(SkeletonLayout, FlatHierarchyHangsEveryNodeUnderTheRoot)
{
    SkeletonModel m;
    BuildHumanoid(m);
    m.Settings().parseHierarchyFlag = 1;
    const Array<BonePlacement> placements = LayOutSkeleton(*m.model, m.config);

    // 14 file bones plus the root and the thumb base. Flattening changes the parents but drops no
    // node.
    EXPECT_EQ(placements.Count(), m.model->bones.Count() + 2);
    for (u32 i = 1; i < placements.Count(); ++i)
        EXPECT_EQ(Label(placements[i].parent), "Root") << Label(placements[i].bone);
}

// Parent (weighted) -> Tested -> Leaf, nullBoneFlag 0: Tested is kept by a
// role of its own or by a needed leaf; a leaf that gets a node hangs under
// Tested when Tested is needed, else under Parent.
TEST(SkeletonLayout, PruningKeepsBonesWithARole)
{
    // The setup runs after the three bones exist and before anything is evaluated, so it may
    // change settings as well as bones.
    struct Case {
        const char* name;
        std::function<void(SkeletonModel&, MMDBone& tested, MMDBone& leaf)> setup;
        bool needed;
    };
    const Case cases[] = {
        {"no role", [](SkeletonModel&, MMDBone&, MMDBone&) {}, false},
        {"null bones kept", [](SkeletonModel& m, MMDBone&, MMDBone&) { m.Settings().nullBoneFlag = 1; }, true},
        {"weighted", [](SkeletonModel&, MMDBone& b, MMDBone&) { b.weightedVertexCount = 2; }, true},
        {"index 0", [](SkeletonModel&, MMDBone& b, MMDBone&) { b.index = 0; }, true},
        {"rigid body", [](SkeletonModel&, MMDBone& b, MMDBone&) { b.hasRigidBody = 1; }, true},
        {"in IK", [](SkeletonModel&, MMDBone& b, MMDBone&) { b.inIK = 1; }, true},
        {"body type", [](SkeletonModel&, MMDBone& b, MMDBone&) { b.bodyBoneType = 4; }, true},
        {"arm type", [](SkeletonModel&, MMDBone& b, MMDBone&) { b.armBoneType = 1; }, true},
        {"leg type", [](SkeletonModel&, MMDBone& b, MMDBone&) { b.legBoneType = 1; }, true},
        {"hand type", [](SkeletonModel&, MMDBone& b, MMDBone&) { b.handBoneType = 1; }, true},
        {"head type only", [](SkeletonModel&, MMDBone& b, MMDBone&) { b.headBoneType = 2; }, false},
        {"weighted leaf", [](SkeletonModel&, MMDBone&, MMDBone& leaf) { leaf.weightedVertexCount = 1; }, true},
        // A humanoid child is placed by the chains; it does not keep its
        // parent, unless its kind is not re-parented.
        {"humanoid leaf",
         [](SkeletonModel&, MMDBone&, MMDBone& leaf) { leaf.armBoneType = 3; }, false},
        {"humanoid leaf, kind not re-parented",
         [](SkeletonModel& m, MMDBone&, MMDBone& leaf) {
             leaf.armBoneType = 3;
             m.Settings().armBone4Humanoid = 0;
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SkeletonModel m;
        m.Settings().nullBoneFlag = 0;
        MMDBone& parent = m.Add("Parent");
        // Keeps Parent in every case, so that a leaf whose parent is pruned has a named ancestor
        // to land on.
        parent.weightedVertexCount = 1;
        MMDBone& tested = m.Add("Tested", &parent);
        MMDBone& leaf = m.Add("Leaf", &tested);
        c.setup(m, tested, leaf);

        // The rule is checked by itself and again through the layout, since the two must agree on
        // which bones get a node.
        EXPECT_EQ(IsBoneNeeded(*m.model, &tested, m.config), c.needed);
        std::map<std::string, std::string> parents = ParentsOf(LayOutSkeleton(*m.model, m.config));
        EXPECT_EQ(parents.count("Tested"), c.needed ? 1u : 0u);
        // Many cases leave the leaf without a role and therefore without a node, and then there is
        // nothing to compare. In the plain humanoid leaf case Tested is pruned while Leaf is kept
        // by its arm type, so Leaf is expected under Parent.
        if (parents.count("Leaf")) {
            EXPECT_EQ(parents["Leaf"], c.needed ? "Tested" : "Parent");
        }
    }
}

TEST(SkeletonLayout, PrunedChainHandsItsChildrenToTheNearestNeededAncestor)
{
    SkeletonModel m;
    m.Settings().nullBoneFlag = 0;
    MMDBone& a = m.Add("A");
    MMDBone& b = m.Add("B", &a);
    MMDBone& c = m.Add("C", &b);
    m.Add("D", &c).weightedVertexCount = 3;
    m.Add("E", &c);
    // A is index 0, so needed; B and C are kept by D; E is pruned.
    const std::map<std::string, std::string> parents = ParentsOf(LayOutSkeleton(*m.model, m.config));
    EXPECT_EQ(parents, (std::map<std::string, std::string>{{"Root", ""}, {"A", "Root"}, {"B", "A"}, {"C", "B"}, {"D", "C"}}));

    // Entries 3 and 4 are D and E, in the order they were added. D loses its weight and E, now
    // weighted, moves up to A, so nothing below B or C needs them any more and B, C and D all
    // disappear.
    m.model->bones[3]->weightedVertexCount = 0;
    m.model->bones[4]->weightedVertexCount = 5;
    m.model->bones[4]->parent = &a;
    const std::map<std::string, std::string> after = ParentsOf(LayOutSkeleton(*m.model, m.config));
    EXPECT_EQ(after, (std::map<std::string, std::string>{{"Root", ""}, {"A", "Root"}, {"E", "A"}}));
}

TEST(SkeletonLayout, AncestorSearchStartsAboveTheBone)
{
    // All three bones share arm type 3, so a search that began with the bone itself would return
    // the wrong one at each step.
    SkeletonModel m;
    MMDBone& top = m.Add("Top");
    top.armBoneType = 3;
    MMDBone& middle = m.Add("Middle", &top);
    middle.armBoneType = 3;
    MMDBone& bone = m.Add("Bone", &middle);
    bone.armBoneType = 3;
    EXPECT_EQ(FindAncestorByArmType(&bone, 3).get(), &middle);
    EXPECT_EQ(FindAncestorByArmType(&middle, 3).get(), &top);
    EXPECT_EQ(FindAncestorByArmType(&top, 3), nullptr);
    // Type 0 matches bones without a body type, so the nearest ancestor wins. A type that no
    // ancestor has gives null.
    EXPECT_EQ(FindAncestorByBodyType(&bone, 0).get(), &middle);
    EXPECT_EQ(FindAncestorByLegType(&bone, 1), nullptr);
    // The root bone is an ancestor too.
    EXPECT_EQ(FindAncestorByHandType(&top, 0).get(), m.model->rootBone.get());
}

TEST(SkeletonLayout, ParentBoneIdsFollowTheNodeTree)
{
    SkeletonModel m;
    const Humanoid h = BuildHumanoid(m);
    m.Settings().nullBoneFlag = 0;
    m.Settings().dummyCharBoneFlag = 1;
    // No weight, type or child, so pruning leaves it without a node. It shows that a pruned bone
    // gets -1 and not the id of its file parent.
    MMDBone& loose = m.Add("Loose", h.center);
    MMDBone& charBone = m.Generate(m.model->charBone, "Char", u"キャラ", 42);

    ComputeParentBoneIDs(*m.model, m.config);
    EXPECT_EQ(m.Root().parentBoneID, -1);
    EXPECT_EQ(charBone.parentBoneID, m.Root().exportBoneID);
    EXPECT_EQ(h.center->parentBoneID, 42);
    EXPECT_EQ(h.lower->parentBoneID, 42);
    // The file parent of the upper body is the centre. The id follows the laid-out tree instead.
    EXPECT_EQ(h.upper->parentBoneID, h.lower->exportBoneID);
    EXPECT_EQ(m.model->leftThumb0MBone->parentBoneID, m.model->FindBoneByName(StringW(u"左手首"))->exportBoneID);
    EXPECT_EQ(loose.parentBoneID, -1);

    // Without a skeleton nothing has a parent node.
    m.Settings().createSkeletonFlag = 0;
    // The second call works on bones that still hold ids from the first, so it has to overwrite
    // them with -1 and not just skip the work.
    ComputeParentBoneIDs(*m.model, m.config);
    for (const std::shared_ptr<MMDBone>& bone : m.model->bones)
        EXPECT_EQ(bone->parentBoneID, -1) << Label(bone.get());
    // Generated bones are not in the bones list that the loop walks, so they are checked
    // separately.
    EXPECT_EQ(charBone.parentBoneID, -1);
    EXPECT_EQ(m.model->leftThumb0MBone->parentBoneID, -1);
}

TEST(SkeletonLayout, AChainAsDeepAsAPmdAllowsIsLaidOutWithoutRecursion)
{
    // 65,535 bones each under the previous one; only the last has weights,
    // so with pruning on the need of every bone is found at the bottom.
    for (i32 nullBones : {1, 0}) {
        SCOPED_TRACE(nullBones);
        SkeletonModel m;
        m.Settings().nullBoneFlag = nullBones;
        constexpr u32 kCount = 65535;
        MMDBone* previous = nullptr;
        // The bones all share one name, which is why the checks below compare pointers and not
        // labels. The first one is added with a null parent and so hangs under the root.
        for (u32 i = 0; i < kCount; ++i)
            previous = &m.Add("b", previous);
        previous->weightedVertexCount = 1;

        const Array<BonePlacement> placements = LayOutSkeleton(*m.model, m.config);
        ASSERT_EQ(placements.Count(), kCount + 1);
        EXPECT_EQ(placements[0].bone, m.model->rootBone.get());
        for (u32 i = 1; i <= kCount; ++i) {
            // Assertions stop at the first mismatch, where expectations could report tens of
            // thousands of failures. Placement i is file bone i - 1, because the root takes place
            // 0.
            ASSERT_EQ(placements[i].bone, m.model->bones[i - 1].get());
            ASSERT_EQ(placements[i].parent, placements[i - 1].bone);
        }
        ComputeParentBoneIDs(*m.model, m.config);
        // The last bone, number 65534, has number 65533 as its parent.
        EXPECT_EQ(m.model->bones[kCount - 1]->parentBoneID, static_cast<i32>(kCount - 2));
    }
}

TEST(SkeletonLayout, NoRootBoneGivesNoSkeleton)
{
    SkeletonModel m;
    m.Add("A");
    m.model->rootBone.reset();
    // The bone was hung under the root that has just been released, so its link is cleared before
    // the layout can follow it.
    m.model->bones[0]->parent = nullptr;
    EXPECT_TRUE(LayOutSkeleton(*m.model, m.config).Empty());
    EXPECT_FALSE(IsBoneNeeded(*m.model, nullptr, m.config));
}

} // namespace
} // namespace VELMORA
