// The humanoid slots of real models, from reading through the export names.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Path.h"
#include "foundation/TextConvert.h"
#include "model/records/MMDBone.h"
#include "model/records/MMDModel.h"
#include "model/physics/PhysicsWorld.h"
#include "prepare/ExportNames.h"
#include "prepare/NamesTestSupport.h"
#include "support/ByteWriter.h"
#include "support/ImportModelAt.h"
#include "support/LogCapture.h"

namespace VELMORA {
namespace {

// Slots are numbered from 1 to 54. Tables indexed by slot therefore have one extra entry at index
// 0, while the name table below starts at slot 1.
constexpr i32 kSlotCount = 54;

// The order must match the slot numbers: 1 to 24 are the body, 25 to 39 the left fingers and 40 to
// 54 the right fingers, three joints per finger from the thumb to the little finger.
// SlotCandidates computes finger names from that layout.
const char* const kSlotNames[kSlotCount] = {
    "Hips", "LeftUpperLeg", "RightUpperLeg", "LeftLowerLeg", "RightLowerLeg", "LeftFoot", "RightFoot",
    "Spine", "Chest", "Neck", "Head", "LeftShoulder", "RightShoulder", "LeftUpperArm", "RightUpperArm",
    "LeftLowerArm", "RightLowerArm", "LeftHand", "RightHand", "LeftToes", "RightToes", "LeftEye", "RightEye",
    "Jaw", "LeftThumbProximal", "LeftThumbIntermediate", "LeftThumbDistal", "LeftIndexProximal",
    "LeftIndexIntermediate", "LeftIndexDistal", "LeftMiddleProximal", "LeftMiddleIntermediate",
    "LeftMiddleDistal", "LeftRingProximal", "LeftRingIntermediate", "LeftRingDistal", "LeftLittleProximal",
    "LeftLittleIntermediate", "LeftLittleDistal", "RightThumbProximal", "RightThumbIntermediate",
    "RightThumbDistal", "RightIndexProximal", "RightIndexIntermediate", "RightIndexDistal",
    "RightMiddleProximal", "RightMiddleIntermediate", "RightMiddleDistal", "RightRingProximal",
    "RightRingIntermediate", "RightRingDistal", "RightLittleProximal", "RightLittleIntermediate",
    "RightLittleDistal",
};

// The usual names of the bones that play each slot's role (slot s at s - 1);
// a model "has bones for" a slot when it holds one of them.
std::vector<std::u16string> SlotCandidates(i32 slot)
{
    // Same order as the first 24 slot names. Several spellings stand where a bone is written in
    // kanji or kana, or with a digit of either width.
    static const std::vector<std::vector<std::u16string>> kBody = {
        {u"下半身"}, {u"左足"}, {u"右足"}, {u"左ひざ", u"左膝"}, {u"右ひざ", u"右膝"}, {u"左足首"}, {u"右足首"},
        {u"上半身"}, {u"上半身2", u"上半身２"}, {u"首"}, {u"頭"}, {u"左肩"}, {u"右肩"}, {u"左腕"}, {u"右腕"},
        {u"左ひじ", u"左肘"}, {u"右ひじ", u"右肘"}, {u"左手首"}, {u"右手首"}, {u"左つま先", u"左爪先"},
        {u"右つま先", u"右爪先"}, {u"左目"}, {u"右目"}, {u"アゴ", u"あご", u"顎"},
    };
    if (slot <= 24)
        return kBody[static_cast<size_t>(slot - 1)];
    static const std::vector<std::vector<std::u16string>> kFingers = {
        {u"親指"}, {u"人差指", u"人差し指", u"人さし指", u"人指"}, {u"中指"}, {u"薬指"}, {u"小指"},
    };
    // Position within one hand, 0 to 14. Slot 28 gives k = 3, so finger 1 (index) and joint 1;
    // slot 44 gives k = 4, the same finger on the right hand with joint 2.
    const i32 k = slot <= 39 ? slot - 25 : slot - 40;
    const std::u16string side = slot <= 39 ? u"左" : u"右";
    const i32 finger = k / 3;
    // The thumb's base joint is generated from its first joint.
    const i32 joint = finger == 0 ? (k % 3 == 0 ? 1 : k % 3) : k % 3 + 1;
    // Thumb slots 25 and 26 both come out as joint 1 and slot 27 as joint 2, whereas the other
    // fingers count 1, 2, 3.
    static const char16_t* const kDigits[] = {u"0", u"1", u"2", u"3"};
    static const char16_t* const kWideDigits[] = {u"０", u"１", u"２", u"３"};
    std::vector<std::u16string> names;
    // Each spelling is tried with a half-width and a full-width digit, so the index finger has
    // eight candidates per joint and the others two.
    for (const std::u16string& word : kFingers[static_cast<size_t>(finger)]) {
        names.push_back(side + word + kDigits[joint]);
        names.push_back(side + word + kWideDigits[joint]);
    }
    return names;
}

std::string Utf8(const StringW& s)
{
    return ByteWriter::Utf8(std::u16string(s.CStr(), s.Length()));
}

// What one model file gave. A file that is not there and one that fails to import are kept apart,
// because the tests skip the first and fail on the second.
struct SlotTable {
    bool present = false;
    bool loaded = false;
    // Per slot, the Japanese names of the bones filling it.
    std::vector<std::vector<std::string>> fillers = std::vector<std::vector<std::string>>(kSlotCount + 1);
    // Set from bone names alone, independently of the slot numbers stored in the bones, so that
    // the two can be checked against each other.
    std::vector<bool> expected = std::vector<bool>(kSlotCount + 1, false);
};

// Imports the model, runs the bone name pass and copies out which bones claim which slot. The
// table holds its own strings and stays valid after the model is cleared.
SlotTable ReadSlots(const std::string& file)
{
    SlotTable table;
    const std::string path = std::string(VELMORA_TESTDATA_DIR) + "/" + file;
    table.present = FileExists(FromUtf8(StringA(path.c_str())));
    if (!table.present)
        return table;
    XMLConfig config = DefaultConfig();
    auto world = std::make_shared<PhysicsWorld>();
    world->Create(config);
    MMDModel model;
    {
        // The capture covers import and name preparation only, and ends with this block.
        LogCapture quiet;
        table.loaded = ImportModelAt(model, config, FromUtf8(StringA(path.c_str())), 0, world);
        if (!table.loaded)
            return table;
        PrepareBoneNames(model, config);
    }

    std::vector<const MMDBone*> all;
    for (const auto& bone : model.bones)
        all.push_back(bone.get());
    // These four bones are held in members of their own and are added only when set. One that was
    // also in the bone list would be counted twice and show up as a doubly filled slot.
    for (const auto* slot : {&model.rootBone, &model.charBone, &model.leftThumb0MBone, &model.rightThumb0MBone})
        if (*slot)
            all.push_back(slot->get());
    for (const MMDBone* bone : all) {
        EXPECT_GE(bone->humanType, 0);
        EXPECT_LE(bone->humanType, kSlotCount);
        // Zero means that the bone fills no slot. The range is tested again because a failed
        // EXPECT does not stop the loop, and a number outside it would index past the table.
        if (bone->humanType >= 1 && bone->humanType <= kSlotCount)
            table.fillers[static_cast<size_t>(bone->humanType)].push_back(Utf8(bone->nameJp));
    }
    // One matching spelling is enough to expect the slot to be filled.
    for (i32 slot = 1; slot <= kSlotCount; ++slot)
        for (const std::u16string& name : SlotCandidates(slot))
            if (model.FindBoneByName(StringW(name.c_str())))
                table.expected[static_cast<size_t>(slot)] = true;
    model.Clear();
    return table;
}

// Writes the assignment to standard output for reading by eye; several bones in one slot are
// joined by commas and an empty slot shows a dash.
void PrintSlots(const std::string& file, const SlotTable& table)
{
    std::printf("Humanoid slots of %s:\n", file.c_str());
    for (i32 slot = 1; slot <= kSlotCount; ++slot) {
        std::string names;
        for (const std::string& name : table.fillers[static_cast<size_t>(slot)])
            names += (names.empty() ? "" : ", ") + name;
        std::printf("  %2d %-24s %s\n", slot, kSlotNames[slot - 1], names.empty() ? "-" : names.c_str());
    }
}

class HumanoidSlots : public testing::TestWithParam<const char*> {};

TEST_P(HumanoidSlots, EverySlotTheModelHasBonesForIsFilledOnce)
{
    const std::string file = GetParam();
    const SlotTable table = ReadSlots(file);
    if (!table.present)
        GTEST_SKIP() << file << " is not available";
    ASSERT_TRUE(table.loaded) << file;
    PrintSlots(file, table);
    i32 filled = 0;
    for (i32 slot = 1; slot <= kSlotCount; ++slot) {
        const size_t count = table.fillers[static_cast<size_t>(slot)].size();
        // Two bones in one slot are an error even where no candidate name was found; the check
        // below adds that an expected slot may not be empty.
        EXPECT_LE(count, 1u) << kSlotNames[slot - 1];
        if (table.expected[static_cast<size_t>(slot)]) {
            EXPECT_EQ(count, 1u) << kSlotNames[slot - 1];
        }
        // Counts slots, not bones: a slot with two bones still adds one.
        filled += count > 0;
    }
    // Gene has a full humanoid skeleton: only the jaw has no bone.
    EXPECT_GE(filled, kSlotCount - 1);
}

INSTANTIATE_TEST_SUITE_P(Gene, HumanoidSlots, testing::Values("gene/Gene_light.pmx", "gene/Gene_light.pmd"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             // The test name comes from the extension because googletest does not
                             // accept the slashes and dots of the path in a name.
                             return std::string(info.param).ends_with(".pmx") ? "Pmx" : "Pmd";
                         });

TEST(HumanoidSlots, PmxAndPmdAgree)
{
    const SlotTable pmx = ReadSlots("gene/Gene_light.pmx");
    const SlotTable pmd = ReadSlots("gene/Gene_light.pmd");
    if (!pmx.present || !pmd.present)
        GTEST_SKIP() << "Gene_light is not available";
    ASSERT_TRUE(pmx.loaded && pmd.loaded);
    // Whole lists are compared, so a different bone, order or number of bones in a slot fails.
    for (i32 slot = 1; slot <= kSlotCount; ++slot)
        EXPECT_EQ(pmx.fillers[static_cast<size_t>(slot)], pmd.fillers[static_cast<size_t>(slot)])
            << kSlotNames[slot - 1];
}

} // namespace
} // namespace VELMORA
