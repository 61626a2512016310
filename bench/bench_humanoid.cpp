// The humanoid classification of a model with 65,535 bones (the most a PMD
// can hold): a complete humanoid, many hair and skirt chains, and many
// bones whose names match the humanoid rules by prefix.
//
//   bench_humanoid

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "model/HumanoidClassification.h"
#include "model/MMDBone.h"
#include "model/MMDModel.h"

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

int main()
{
    auto model = std::make_shared<MMDModel>();
    model->SetRootBone(std::make_shared<MMDBone>(model.get()));
    MMDBone& lower = Add(*model, u"下半身", nullptr);
    MMDBone& upper = Add(*model, u"上半身", &lower);
    for (const char16_t* side : {u"左", u"右"}) {
        const std::u16string s(side);
        MMDBone* at = &Add(*model, s + u"肩", &upper);
        at = &Add(*model, s + u"腕", at);
        at = &Add(*model, s + u"ひじ", at);
        MMDBone* wrist = &Add(*model, s + u"手首", at);
        for (const char16_t* finger : {u"親指", u"人指", u"中指", u"薬指", u"小指"}) {
            MMDBone* joint = wrist;
            for (const char16_t* digit : {u"１", u"２", u"３"})
                joint = &Add(*model, s + finger + digit, joint);
        }
        MMDBone* leg = &Add(*model, s + u"足", &lower);
        leg = &Add(*model, s + u"ひざ", leg);
        leg = &Add(*model, s + u"足首", leg);
        Add(*model, s + u"つま先", leg);
    }
    // The rest: chains of eight under the upper body, every fourth chain a
    // prefix-named arm ("左腕髪…") that the classification must weigh.
    u32 chain = 0;
    while (model->bones.Count() < kBones) {
        MMDBone* at = &upper;
        const bool armLike = chain % 4 == 0;
        for (u32 k = 0; k < 8 && model->bones.Count() < kBones; ++k) {
            std::u16string name = armLike ? (k % 2 ? u"左腕髪" : u"左肩髪") : u"髪";
            for (char c : std::to_string(chain * 8 + k))
                name += static_cast<char16_t>(c);
            at = &Add(*model, name, at);
        }
        ++chain;
    }

    const auto start = std::chrono::steady_clock::now();
    ClassifyHumanoidBones(*model, 1);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    u32 typed = 0;
    for (const std::shared_ptr<MMDBone>& bone : model->bones)
        typed += bone->humanType != 0 ? 1 : 0;
    std::fprintf(stderr, "humanoid classification, %u bones: %.3f s (%u bones with a humanoid type)\n", model->bones.Count(),
                seconds, typed);
    return 0;
}
