/*
 * Compares two implementations of the chain passes, one using indexes and one walking the parent
 * links, on 1500 pairs of equal random models. Each pair is set up by SetupHumanoid and then taken
 * through passes 2 to 4 in step, with fields and log lines compared after each pass. A second test
 * gives the indexed version looping links, which it must refuse without touching the model.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "model/humanoid/HumanoidClassification.h"
#include "model/humanoid/HumanoidPasses.h"
#include "model/records/MMDBone.h"
#include "model/records/MMDModel.h"
#include "support/LogCapture.h"

namespace VELMORA {
namespace {

// Names of every rule, prefix variants, look-alikes and strangers.
const char16_t* const kNames[] = {
    u"上半身", u"上半身2", u"上半身２", u"下半身", u"首", u"頭", u"左目", u"右目", u"顎",
    u"左肩", u"右肩", u"左肩P", u"右肩C", u"左腕", u"右腕", u"左腕捩", u"右うで", u"左ひじ", u"右肘", u"左ひじ補助",
    u"左手首", u"右手首", u"左手首D", u"左足", u"右足", u"左足D", u"右足D", u"左ひざ", u"右膝", u"左ひざD",
    u"左足首", u"右足首", u"右足首D", u"左つま先", u"右爪先", u"左足ＩＫ", u"右つま先ＩＫ",
    u"左親指０", u"左親指１", u"左親指２", u"右親指1", u"右親指2", u"左人指１", u"左人指２", u"左人指３",
    u"右人差し指1", u"右人差し指2", u"右人差し指3", u"左中指１", u"左中指２", u"左中指３", u"右小指1", u"右小指3",
    u"左薬指０", u"髪", u"左腕髪", u"右肩左", u"センター",
};

// Two copies of one random model: file parents come first, the parent
// pointers sometimes differ from them (still earlier bones), and the
// evaluation order is shuffled.
struct RandomModel {
    std::unique_ptr<MMDModel> model = std::make_unique<MMDModel>();

    // The same seed and count give the same model, since the draws happen in the same order; the
    // comparison of two separately built models depends on it.
    RandomModel(u32 seed, u32 count)
    {
        std::mt19937 random(seed);
        model->SetRootBone(std::make_shared<MMDBone>(model.get()));
        // Gives a bone index from 0 to below - 1, or -1 for the root. pick(3) yields -1, 0, 1 or
        // 2, and pick(0) can only yield -1, which suits the first bone.
        const auto pick = [&](u32 below) { return static_cast<i32>(random() % (below + 1)) - 1; };
        // Runs of limb names in their order make chains that pass the checks.
        const std::vector<std::vector<const char16_t*>> limbs = {
            {u"上半身", u"左肩", u"左腕", u"左ひじ", u"左手首", u"左人指１", u"左人指２", u"左人指３"},
            {u"上半身2", u"右肩C", u"右腕", u"右肘", u"右手首", u"右親指1", u"右親指2"},
            {u"下半身", u"左足", u"左ひざ", u"左足首", u"左つま先"},
            {u"下半身", u"右足D", u"右膝", u"右足首D", u"右爪先"},
            {u"首", u"頭", u"右目"},
            {u"左手首", u"左親指１", u"左親指２"},
            {u"上半身", u"左肩P", u"左腕捩", u"左ひじ補助", u"左手首D"},
            {u"下半身", u"左足D", u"左ひざD", u"左足首", u"左つま先"},
        };
        const std::vector<const char16_t*>* limb = &limbs[0];
        u32 step = 0;
        for (u32 i = 0; i < count; ++i) {
            auto bone = std::make_shared<MMDBone>(model.get());
            bone->index = static_cast<i32>(i);
            // Mostly the bone just before, so that chains grow deep; a new
            // limb mostly branches off an earlier bone.
            i32 file = random() % 4 ? static_cast<i32>(i) - 1 : pick(i);
            // The size test must come before the name is read below, as it keeps step inside the
            // limb.
            if (step >= limb->size() || random() % 6 == 0) {
                limb = &limbs[random() % limbs.size()];
                // One limb in three starts at a random step, which may leave out its first bones
                // and so give chains that fail the checks.
                step = random() % 3 == 0 ? static_cast<u32>(random() % limb->size()) : 0;
                file = pick(i);
            }
            // step advances only when a limb name is used. A name from kNames is thus put between
            // two limb names and the limb goes on after it.
            bone->nameJp = StringW(random() % 4 ? (*limb)[step++] : kNames[random() % std::size(kNames)]);
            // One time in eight the pointer is drawn apart from the file parent, though it may
            // land on the same bone. Both refer to earlier bones or the root, so no loop can
            // arise.
            const i32 pointer = random() % 8 ? file : pick(i);
            bone->originalParentBoneID = file;
            bone->parent = pointer >= 0 ? model->bones[static_cast<u32>(pointer)].get() : model->rootBone.get();
            model->bones.PushBack(bone);
        }
        model->sortedBones = model->bones;
        if (random() % 2)
            std::shuffle(model->sortedBones.begin(), model->sortedBones.end(), random);
    }
};

// Lists eleven values per bone in file order, whatever the evaluation order, so two vectors are
// equal only if the models agree bone for bone in these values.
std::vector<i32> Fields(const MMDModel& model)
{
    std::vector<i32> fields;
    for (const auto& b : model.bones)
        for (i32 value : {b->bodyBoneType, b->armBoneType, b->armMatchMode, b->legBoneType, b->legMatchMode,
                          b->handBoneType, b->handMatchMode, b->headBoneType, b->headMatchMode, b->side, b->finger})
            fields.push_back(value);
    return fields;
}

// The indexes give bone for bone and line for line what the walks give.
TEST(HumanoidPasses, IndexesAgreeWithTheWalks)
{
    // Indexed by the pass number itself, so slots 0 and 1 stay unused.
    u32 changed[5] = {};
    for (u32 seed = 1; seed <= 1500; ++seed) {
        SCOPED_TRACE(seed);
        const u32 count = 2 + seed % 120;
        const u32 thumbOption = seed % 3 == 0 ? 0 : 1;
        RandomModel indexed(seed, count);
        RandomModel walked(seed, count);
        {
            // Takes the lines of the setup, which are not part of the comparison.
            LogCapture quiet;
            for (MMDModel* model : {indexed.model.get(), walked.model.get()})
                for (const auto& bone : model->sortedBones)
                    bone->SetupHumanoid(0, thumbOption);
        }
        for (i32 pass = 2; pass <= 4; ++pass) {
            SCOPED_TRACE(pass);
            const std::vector<i32> before = Fields(*indexed.model);
            std::vector<std::string> indexedLines;
            std::vector<std::string> walkedLines;
            {
                // Each run has a capture of its own, and the lines are copied out before it ends.
                LogCapture log;
                ASSERT_TRUE(RunIndexedChainPass(*indexed.model, pass));
                indexedLines = log.lines;
            }
            {
                LogCapture log;
                RunWalkedChainPass(*walked.model, pass);
                walkedLines = log.lines;
            }
            // Fatal, because the next pass starts from these fields and would only repeat the
            // difference.
            ASSERT_EQ(Fields(*indexed.model), Fields(*walked.model));
            ASSERT_EQ(indexedLines, walkedLines);
            changed[pass] += Fields(*indexed.model) != before ? 1 : 0;
        }
    }
    // The random models make every pass change something often.
    for (i32 pass = 2; pass <= 4; ++pass)
        EXPECT_GE(changed[pass], 100u) << pass;
}

TEST(HumanoidPasses, LoopingLinksAreLeftToTheWalks)
{
    // The two kinds of parent link are tried one at a time; a loop in either is enough for a
    // refusal.
    for (bool pointers : {true, false}) {
        SCOPED_TRACE(pointers);
        RandomModel m(7, 10);
        MMDBone& a = *m.model->bones[1];
        MMDBone& b = *m.model->bones[2];
        if (pointers) {
            a.parent = &b;
            b.parent = &a;
        } else {
            a.originalParentBoneID = 2;
            b.originalParentBoneID = 1;
        }
        // Taken before the calls to show that a refused pass returns false before it changes a
        // field, so the walks can still start from the same state.
        const std::vector<i32> before = Fields(*m.model);
        for (i32 pass = 2; pass <= 4; ++pass)
            EXPECT_FALSE(RunIndexedChainPass(*m.model, pass));
        EXPECT_EQ(Fields(*m.model), before);
    }
}

} // namespace
} // namespace VELMORA
