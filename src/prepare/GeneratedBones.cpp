/*
 * Builds the bones the export adds to the file's own: a generated root, a character bone and one
 * extra base joint per thumb. Each bone gets its names, an export number past the file bones and a
 * place in the evaluation order before FinalizeBoneNodeName runs on it. Export numbers count the
 * slots already filled, so the root has to be numbered first, then the character bone made, then
 * the thumbs; another order could give two bones the same number.
 */
#include "prepare/GeneratedBones.h"

#include <memory>

#include "config/XMLConfig.h"
#include "foundation/TextConvert.h"
#include "model/records/MMDBone.h"
#include "model/records/MMDModel.h"
#include "prepare/ExportNames.h"

namespace VELMORA {

namespace {

struct ThumbSide {
    const char16_t* side;        // the wrist's side word
    const char16_t* joint0[2];   // a file's own base joint
    const char16_t* joint1Wide;  // the first joint, tried first
    const char16_t* joint1Ascii;
    const char16_t* thumb;       // any thumb bone of this side
    const char16_t* nameWide;    // the new bone, as the first joint spells digits
    const char16_t* nameAscii;
    const char* nameEn;
    i32 sideValue;
    i32 humanType; // the thumb's proximal joint
    // Pointer to the model member this side fills, so one routine can serve both hands.
    std::shared_ptr<MMDBone> MMDModel::*slot;
};

constexpr ThumbSide kThumbSides[] = {
    {u"左", {u"左親指0", u"左親指０"}, u"左親指１", u"左親指1", u"左親指", u"左親指０Ｍ", u"左親指0M", "LeftThumb0M", 1, 25,
     &MMDModel::leftThumb0MBone},
    {u"右", {u"右親指0", u"右親指０"}, u"右親指１", u"右親指1", u"右親指", u"右親指０Ｍ", u"右親指0M", "RightThumb0M", 2, 40,
     &MMDModel::rightThumb0MBone},
};

constexpr i32 kHandWrist = 1;
constexpr i32 kHandFinger1 = 2;
constexpr i32 kThumb = 1;

StringA ExportName(const XMLConfig& config, const char* english, const StringW& japanese)
{
    return config.globalSettings.boneRenameFlag ? StringA(english) : ToUtf8(japanese);
}

i32 FileBoneCount(const MMDModel& model)
{
    return static_cast<i32>(model.bones.Count());
}

void MakeThumbBone(MMDModel& model, const XMLConfig& config, const ThumbSide& t)
{
    const GlobalSettings& settings = config.globalSettings;
    // Without handBone4HumanoidModThumb0, a model with its own base joint in either digit spelling
    // is left alone; with it, the new joint is made anyway.
    if (!settings.handBone4HumanoidModThumb0 && model.FindSortedBoneByNames(StringW(t.joint0[0]), StringW(t.joint0[1])))
        return;
    const std::shared_ptr<MMDBone> wrist = model.FindSortedHandBoneByName(kHandWrist, StringW(t.side));
    // Remembers which spelling matched, so the new bone's name uses the same digit width as the
    // first joint.
    bool wide = true;
    std::shared_ptr<MMDBone> first = model.FindSortedBoneByName(StringW(t.joint1Wide));
    if (!first) {
        wide = false;
        first = model.FindSortedBoneByName(StringW(t.joint1Ascii));
    }
    // The midpoint needs both ends. Leaving here comes before any change to the model.
    if (!wrist || !first)
        return;
    // A file's own base joint hands its slot to the generated one.
    if (const std::shared_ptr<MMDBone> base = model.FindSortedHandBoneByName(kHandFinger1, StringW(t.thumb))) {
        // Saved before the reset, or the type the file's joint had would be lost.
        base->savedHandBoneType = base->handBoneType;
        base->handBoneType = 0;
    }

    auto bone = std::make_shared<MMDBone>(&model);
    bone->nameJp = StringW(wide ? t.nameWide : t.nameAscii);
    bone->nameEn = FromUtf8(StringA(t.nameEn));
    SetBoneTranslatedName(*bone, settings.boneRenameFlag ? AddJointPrefix(config, StringA(t.nameEn))
                                                         : ToUtf8(bone->nameJp));
    bone->handBoneType = kHandFinger1;
    bone->handMatchMode = 0;
    bone->side = t.sideValue;
    bone->finger = kThumb;
    bone->humanType = t.humanType;
    const btVector3& a = first->origin;
    const btVector3& b = wrist->origin;
    // Halfway between wrist and first joint: x values 2 and 4 give 3.
    bone->origin = btVector3((a.x() + b.x()) * 0.5f, (a.y() + b.y()) * 0.5f, (a.z() + b.z()) * 0.5f);
    // Worked out before the slot is filled, so the bone does not count itself. With 100 file
    // bones, a generated root and a character bone, the left thumb gets 102 and the right 103.
    bone->exportBoneID = FileBoneCount(model) + (HasGeneratedRoot(model) ? 1 : 0) + (model.charBone ? 1 : 0) +
                         (model.leftThumb0MBone ? 1 : 0) + (model.rightThumb0MBone ? 1 : 0);
    // Right before the first joint in the evaluation order.
    const i32 n = first->sortedBoneID;
    // The number is copied before the shift, so the new bone takes the place the first joint held
    // until now.
    ShiftSortedBoneIds(model, n);
    bone->sortedBoneID = n;
    model.*t.slot = bone;
    FinalizeBoneNodeName(*bone, config);
}

} // namespace

bool HasGeneratedRoot(const MMDModel& model)
{
    return model.rootBone && model.rootBone->index == -1;
}

void NameGeneratedRoot(MMDModel& model, const XMLConfig& config)
{
    if (!HasGeneratedRoot(model))
        return;
    MMDBone& root = *model.rootBone;
    root.nameJp = StringW(u"ルート");
    root.nameEn = StringW(u"Root");
    root.translatedName = ExportName(config, "Root", root.nameJp);
    root.exportBoneID = FileBoneCount(model);
    root.sortedBoneID = 0;
    FinalizeBoneNodeName(root, config);
}

void MakeCharBone(MMDModel& model, const XMLConfig& config)
{
    if (!config.globalSettings.dummyCharBoneFlag)
        return;
    auto bone = std::make_shared<MMDBone>(&model);
    bone->nameJp = StringW(u"キャラ");
    bone->nameEn = StringW(u"Char");
    bone->translatedName = ExportName(config, "Char", bone->nameJp);
    // Placed on the root, whether generated or from the file; with no root the origin stays as
    // constructed.
    if (model.rootBone)
        bone->origin = model.rootBone->origin;
    const bool afterRoot = HasGeneratedRoot(model);
    // A generated root holds 0, so this bone takes 1, and otherwise 0. The export number moves the
    // same way: 101 or 100 for 100 file bones.
    bone->sortedBoneID = afterRoot ? 1 : 0;
    bone->exportBoneID = FileBoneCount(model) + (afterRoot ? 1 : 0);
    model.charBone = bone;
    FinalizeBoneNodeName(*bone, config);
}

void MakeThumbBones(MMDModel& model, const XMLConfig& config)
{
    if (!config.globalSettings.handBone4Humanoid)
        return;
    // Left comes first, so it gets the lower export number when both are made.
    for (const ThumbSide& side : kThumbSides)
        MakeThumbBone(model, config, side);
}

} // namespace VELMORA
