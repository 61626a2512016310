/*
 * Checks which rigid bodies CollectDynamicRigidBodies picks and in what order. The fixture builds
 * a small bone tree, the tests hang bodies on it by bone index, and Order runs the collection and
 * returns the result as text.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "model/records/MMDBone.h"
#include "model/records/MMDModel.h"
#include "model/physics/MMDRigidBody.h"

namespace VELMORA {
namespace {

// Bones: 0 "Root" and 3 "Side" at the top, 1 "Child" and 4 "Twin" under 0,
// 2 "Grand" under 1. Bodies show as "<bone>#<body index>".
class DynamicBodies : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::pair<const char16_t*, i32> bones[] = {
            {u"Root", -1}, {u"Child", 0}, {u"Grand", 1}, {u"Side", -1}, {u"Twin", 0}};
        // A parent has to be listed before its children, because it is looked up among the bones
        // already added. The raw parent pointers stay valid because the model's list owns the
        // bones.
        for (const auto& [name, parent] : bones) {
            auto bone = std::make_shared<MMDBone>(&model);
            bone->index = static_cast<i32>(model.bones.Count());
            bone->nameJp = StringW(name);
            bone->originalParentBoneID = parent;
            bone->parent = parent >= 0 ? model.bones[static_cast<u32>(parent)].get() : nullptr;
            model.bones.PushBack(bone);
        }
    }

    MMDRigidBody& Body(i32 bone, u32 mode = 1)
    {
        auto body = std::make_shared<MMDRigidBody>(&model);
        // The index is the body's place in rigidBodies and starts at 0 again after the list is
        // cleared, so "#n" names the n-th Body call of a case.
        body->index = static_cast<i32>(model.rigidBodies.Count());
        body->mode = mode;
        body->boneIndex = bone;
        body->bone = bone >= 0 ? model.bones[static_cast<u32>(bone)].get() : nullptr;
        model.rigidBodies.PushBack(body);
        return *body;
    }

    std::vector<std::string> Order()
    {
        model.CollectDynamicRigidBodies();
        std::vector<std::string> names;
        for (const auto& body : model.dynamicRigidBodies) {
            // The bone is used without a null check, which relies on the collection leaving out
            // bodies that have none. Copying UTF-16 units into a narrow string works because the
            // fixture's names are ASCII.
            const StringW& name = body->bone->nameJp;
            names.push_back(std::string(name.CStr(), name.CStr() + name.Length()) + "#" +
                            std::to_string(body->index));
        }
        return names;
    }

    MMDModel model;
};

TEST_F(DynamicBodies, BodiesNearerTheRootComeFirst)
{
    struct Case {
        const char* name;
        std::vector<i32> bones;
        std::vector<std::string> expected;
    };
    // The number n in bones places body n. In the last case bodies 0 and 1 both sit on Child and
    // come out as #1 before #0, so bodies of one bone do not keep their order, while the siblings
    // Twin and Child do.
    const Case cases[] = {
        {"child before parent", {1, 0}, {"Root#1", "Child#0"}},
        {"a chain in reverse", {2, 1, 0}, {"Root#2", "Child#1", "Grand#0"}},
        {"a top-level body settles a position at once", {2, 3, 1}, {"Side#1", "Child#2", "Grand#0"}},
        {"the first top-level body found takes the position", {1, 3, 0}, {"Side#1", "Root#2", "Child#0"}},
        {"already in order", {0, 1, 2}, {"Root#0", "Child#1", "Grand#2"}},
        {"siblings keep their order", {4, 1}, {"Twin#0", "Child#1"}},
        {"a body on a bone counts as on its own ancestor", {1, 1, 3}, {"Side#2", "Child#1", "Child#0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model.rigidBodies.Clear();
        for (i32 bone : c.bones)
            Body(bone);
        EXPECT_EQ(Order(), c.expected);
    }
}

TEST_F(DynamicBodies, OnlySimulatedUnfrozenBodiesWithABone)
{
    Body(1);
    Body(0, 0);                 // follows its bone
    Body(2).freezeListed = 1;   // made kinematic by the freeze list
    Body(-1);                   // no bone at all
    Body(2, 2);                 // simulated with bone alignment
    // Bodies 0 and 4 remain: modes 1 and 2 count as simulated, mode 0 does not.
    EXPECT_EQ(Order(), (std::vector<std::string>{"Child#0", "Grand#4"}));

    model.rigidBodies.Clear();
    EXPECT_TRUE(Order().empty()); // rebuilt, not appended to
}

} // namespace
} // namespace VELMORA
