// The humanoid classification of models with 65,535 bones (the most a PMD
// can hold): a complete humanoid, then many bones whose names match the
// humanoid rules by prefix, in short chains, in one deep chain, or as many
// separate arms, each with the parents first and with the children first.
//
//   bench_humanoid [--indexed-only]

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "model/humanoid/HumanoidClassification.h"
#include "model/humanoid/HumanoidPasses.h"
#include "model/records/MMDBone.h"
#include "model/records/MMDModel.h"

using namespace VELMORA;

namespace {

constexpr u32 kBones = 65535;

MMDBone& Add(MMDModel& model, const std::u16string& name, MMDBone* parent)
{
    auto bone = std::make_shared<MMDBone>(&model);
    bone->index = static_cast<i32>(model.bones.Count());
    bone->nameJp = StringW(name.c_str());
    bone->parent = parent ? parent : model.rootBone.get();
    bone->originalParentBoneID = parent ? parent->index : -1;
    model.bones.PushBack(bone);
    model.sortedBones.PushBack(bone);
    return *bone;
}

} // namespace

namespace {

// A complete humanoid: lower and upper body, both arms with five fingers,
// both legs. Returns the upper body.
MMDBone& AddHumanoid(MMDModel& model)
{
    MMDBone& lower = Add(model, u"下半身", nullptr);
    MMDBone& upper = Add(model, u"上半身", &lower);
    for (const char16_t* side : {u"左", u"右"}) {
        const std::u16string s(side);
        MMDBone* at = &Add(model, s + u"肩", &upper);
        at = &Add(model, s + u"腕", at);
        at = &Add(model, s + u"ひじ", at);
        MMDBone* wrist = &Add(model, s + u"手首", at);
        for (const char16_t* finger : {u"親指", u"人指", u"中指", u"薬指", u"小指"}) {
            MMDBone* joint = wrist;
            for (const char16_t* digit : {u"１", u"２", u"３"})
                joint = &Add(model, s + finger + digit, joint);
        }
        MMDBone* leg = &Add(model, s + u"足", &lower);
        leg = &Add(model, s + u"ひざ", leg);
        leg = &Add(model, s + u"足首", leg);
        Add(model, s + u"つま先", leg);
    }
    return upper;
}

std::u16string Numbered(const char16_t* stem, u32 number)
{
    std::u16string name(stem);
    for (char c : std::to_string(number))
        name += static_cast<char16_t>(c);
    return name;
}

// Chains of eight under the upper body, every fourth chain a prefix-named
// arm ("左腕髪…") that the classification must weigh.
void FillWithChains(MMDModel& model, MMDBone& upper)
{
    u32 chain = 0;
    while (model.bones.Count() < kBones) {
        MMDBone* at = &upper;
        const bool armLike = chain % 4 == 0;
        for (u32 k = 0; k < 8 && model.bones.Count() < kBones; ++k) {
            at = &Add(model, Numbered(armLike ? (k % 2 ? u"左腕髪" : u"左肩髪") : u"髪", chain * 8 + k), at);
        }
        ++chain;
    }
}

// One chain down to the last bone, of prefix-named shoulders and arms with
// no elbow below them: every chain check walks far up and down.
void FillWithOneDeepChain(MMDModel& model, MMDBone& upper)
{
    MMDBone* at = &upper;
    for (u32 k = 0; model.bones.Count() < kBones; ++k)
        at = &Add(model, Numbered(k % 2 ? u"左腕髪" : u"左肩髪", k), at);
}

// Many separate complete prefix-named arms of one side under the upper body.
void FillWithSeparateArms(MMDModel& model, MMDBone& upper)
{
    for (u32 k = 0; model.bones.Count() + 4 <= kBones; ++k) {
        MMDBone* at = &Add(model, Numbered(u"左肩髪", k), &upper);
        at = &Add(model, Numbered(u"左腕髪", k), at);
        at = &Add(model, Numbered(u"左ひじ髪", k), at);
        Add(model, Numbered(u"左手首髪", k), at);
    }
}

// Only the upper body: no exact-named limb outranks the look-alikes.
MMDBone& AddUpperBody(MMDModel& model)
{
    return Add(model, u"上半身", nullptr);
}

std::shared_ptr<MMDModel> Build(void (*fill)(MMDModel&, MMDBone&), bool bottomUp, bool humanoid)
{
    auto model = std::make_shared<MMDModel>();
    model->SetRootBone(std::make_shared<MMDBone>(model.get()));
    fill(*model, humanoid ? AddHumanoid(*model) : AddUpperBody(*model));
    // The evaluation order may put children first (PMX deform layers).
    if (bottomUp)
        for (u32 i = 0, j = model->sortedBones.Count() - 1; i < j; ++i, --j)
            std::swap(model->sortedBones[i], model->sortedBones[j]);
    for (const std::shared_ptr<MMDBone>& bone : model->sortedBones)
        bone->SetupHumanoid(0, 1);
    return model;
}

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Times passes 2 to 4 through the indexes and, unless `indexedOnly`,
// through the bone-by-bone walks on a second copy.
void Run(const char* label, void (*fill)(MMDModel&, MMDBone&), bool bottomUp, bool indexedOnly, bool humanoid = true)
{
    auto indexed = Build(fill, bottomUp, humanoid);
    auto walked = indexedOnly ? nullptr : Build(fill, bottomUp, humanoid);
    std::fprintf(stderr, "humanoid passes 2-4, %u bones, %s%s:", indexed->bones.Count(), label,
                 bottomUp ? ", children first" : "");
    for (i32 pass = 2; pass <= 4; ++pass) {
        auto start = std::chrono::steady_clock::now();
        RunIndexedChainPass(*indexed, pass);
        std::fprintf(stderr, " pass %d %.3f s", pass, Seconds(start));
        if (walked) {
            start = std::chrono::steady_clock::now();
            RunWalkedChainPass(*walked, pass);
            std::fprintf(stderr, " (walks %.3f s)", Seconds(start));
        }
    }
    u32 typed = 0;
    for (const std::shared_ptr<MMDBone>& bone : indexed->bones) {
        bone->ComputeHumanType();
        typed += bone->humanType != 0 ? 1 : 0;
    }
    std::fprintf(stderr, "; %u with a humanoid type\n", typed);
}

} // namespace

int main(int argc, char** argv)
{
    const bool indexedOnly = argc > 1 && std::string(argv[1]) == "--indexed-only";
    Run("chains of eight", FillWithChains, false, indexedOnly);
    Run("one deep chain", FillWithOneDeepChain, false, indexedOnly);
    Run("one deep chain", FillWithOneDeepChain, true, indexedOnly);
    Run("separate arms", FillWithSeparateArms, false, indexedOnly);
    Run("separate arms", FillWithSeparateArms, true, indexedOnly);
    Run("separate arms without an exact-named arm", FillWithSeparateArms, false, indexedOnly, false);
    return 0;
}
