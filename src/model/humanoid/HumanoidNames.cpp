// Pass 0 of the humanoid classification: the name rules.
#include <string>
#include <string_view>

#include "foundation/Log.h"
#include "model/humanoid/HumanoidClassification.h"
#include "model/humanoid/HumanoidPasses.h"
#include "model/records/MMDBone.h"

namespace VELMORA {

namespace {

using Name = std::u16string_view;

enum Sweep : i32 { kExactSweep = 0, kPrefixSweep = 1 };

// One row of a rule table: the first listed name that matches sets `type`.
struct Row {
    const char16_t* const* names; // null-terminated
    bool allowPrefix;
    i32 type;
    bool detectSide;
    const char16_t* log;
};

constexpr const char16_t* kNeck[] = {u"首", nullptr};
constexpr const char16_t* kTorso2[] = {u"上半身２", u"上半身2", nullptr};
constexpr const char16_t* kTorso[] = {u"上半身", nullptr};
constexpr const char16_t* kHipMaster[] = {u"下半身", nullptr};

constexpr Row kBodyRows[] = {
    {kNeck, false, 4, false, u"BodyBone(Neck) %d:%s"},
    {kTorso2, false, 3, false, u"BodyBone(Torso2) %d:%s"},
    {kTorso, false, 2, false, u"BodyBone(Torso) %d:%s"},
    {kHipMaster, false, 1, false, u"BodyBone(HipMaster) %d:%s"},
};

constexpr const char16_t* kArmTorso[] = {u"上半身２", u"上半身2", u"上半身", nullptr};
constexpr const char16_t* kShoulder[] = {u"右肩", u"左肩", nullptr};
constexpr const char16_t* kArm[] = {u"右腕", u"右うで", u"左腕", u"左うで", nullptr};
constexpr const char16_t* kElbow[] = {u"右肘", u"右ひじ", u"左肘", u"左ひじ", nullptr};
constexpr const char16_t* kArmWrist[] = {u"右手首", u"左手首", nullptr};

constexpr Row kArmRows[] = {
    {kArmTorso, false, 1, false, u"ArmBone(Torso) %d:%s"},
    {kShoulder, true, 2, true, u"ArmBone(Shoulder) %d:%s"},
    {kArm, true, 3, true, u"ArmBone(Arm) %d:%s"},
    {kElbow, true, 4, true, u"ArmBone(Elbow) %d:%s"},
    {kArmWrist, true, 5, true, u"ArmBone(Wrist) %d:%s"},
};

// The ankle and toe rows come before the hip row, so that in the prefix
// sweep "右足首D" is not taken for a hip.
constexpr const char16_t* kFoot[] = {u"右足首", u"左足首", nullptr};
constexpr const char16_t* kToes[] = {u"右つま先", u"左つま先", u"右爪先", u"左爪先", nullptr};
constexpr const char16_t* kHip[] = {u"右足", u"左足", nullptr};
constexpr const char16_t* kKnee[] = {u"右膝", u"右ひざ", u"左膝", u"左ひざ", nullptr};

constexpr Row kLegRows[] = {
    {kHipMaster, false, 1, false, u"LegBone(HipMaster) %d:%s"},
    {kFoot, true, 4, true, u"LegBone(Foot) %d:%s"},
    {kToes, true, 5, true, u"LegBone(Toes) %d:%s"},
    {kHip, true, 2, true, u"LegBone(Hip) %d:%s"},
    {kKnee, true, 3, true, u"LegBone(Knee) %d:%s"},
};

constexpr const char16_t* kHead[] = {u"頭", nullptr};
constexpr const char16_t* kEyes[] = {u"右目", u"左目", nullptr};

constexpr Row kHeadRows[] = {
    {kNeck, false, 1, false, u"HeadBone(Neck) %d:%s"},
    {kHead, false, 2, false, u"HeadBone(Head) %d:%s"},
    {kEyes, false, 3, true, u"HeadBone(Eye) %d:%s"},
};

struct FingerWord {
    Name word;
    i32 finger;
};

constexpr Name kSides[] = {u"左", u"右"};
constexpr FingerWord kFingerWords[] = {
    {u"小指", 5}, {u"薬指", 4}, {u"中指", 3}, {u"人さし指", 2}, {u"人差し指", 2}, {u"人差指", 2}, {u"人指", 2},
};
constexpr Name kThumbWord = u"親指";
constexpr i32 kThumb = 1;
constexpr Name kWristWord = u"手首";
// Joint digit d is either kDigits[d] or kWideDigits[d].
constexpr char16_t kDigits[] = u"0123";
constexpr char16_t kWideDigits[] = u"０１２３";

Name NameOf(const MMDBone& bone)
{
    return Name(bone.nameJp.CStr(), bone.nameJp.Length());
}

bool Contains(Name text, Name part)
{
    return text.find(part) != Name::npos;
}

// The name begins with the literal and what follows holds no tip ("先") or
// IK marker: "右足IK" and "右足先EX" are not legs.
bool MatchesPrefix(Name name, Name literal)
{
    if (!name.starts_with(literal))
        return false;
    const Name rest = name.substr(literal.size());
    return !Contains(rest, u"先") && !Contains(rest, u"IK") && !Contains(rest, u"ＩＫ");
}

bool Matches(Name name, Name literal, bool allowPrefix, i32 sweep)
{
    return sweep == kPrefixSweep && allowPrefix ? MatchesPrefix(name, literal) : name == literal;
}

i32 DetectSide(Name name)
{
    const bool left = Contains(name, u"左");
    const bool right = Contains(name, u"右");
    if (left != right)
        return left ? 1 : 2;
    return 0;
}

void LogRule(const char16_t* format, const MMDBone& bone)
{
    LogPrintfW(kLogConsole, format, bone.index, bone.nameJp.CStr());
}

template <size_t N>
void ApplyRows(MMDBone& bone, HumanKind kind, const Row (&rows)[N], i32 sweep)
{
    if (HumanLevel(bone, kind) != 0)
        return;
    const Name name = NameOf(bone);
    for (const Row& row : rows) {
        for (const char16_t* const* literal = row.names; *literal; ++literal) {
            if (!Matches(name, *literal, row.allowPrefix, sweep))
                continue;
            HumanLevel(bone, kind) = row.type;
            HumanMatchMode(bone, kind) = sweep;
            if (row.detectSide)
                bone.side = DetectSide(name);
            LogRule(row.log, bone);
            return;
        }
    }
}

// side + word + one joint digit, with either digit form.
bool IsJointName(Name name, Name side, Name word, i32 digit)
{
    if (name.size() != side.size() + word.size() + 1)
        return false;
    if (!name.starts_with(side) || name.substr(side.size(), word.size()) != word)
        return false;
    const char16_t last = name.back();
    return last == kDigits[digit] || last == kWideDigits[digit];
}

void SetFinger(MMDBone& bone, i32 handType, i32 finger, i32 sweep)
{
    bone.handBoneType = handType;
    bone.handMatchMode = sweep;
    bone.finger = finger;
    bone.side = DetectSide(NameOf(bone));
    LogRule(u"HandBone(Finger) %d:%s", bone);
}

// The rows for one side word; true when one of them matched, which ends the
// hand rules whether or not it gave a type.
bool ApplyHandRowsForSide(MMDBone& bone, Name side, i32 sweep, u32 thumbOption)
{
    const Name name = NameOf(bone);
    std::u16string wrist(side);
    wrist += kWristWord;
    if (Matches(name, wrist, true, sweep)) {
        bone.handBoneType = 1;
        bone.handMatchMode = sweep;
        bone.side = DetectSide(name);
        LogRule(u"HandBone(Wrist) %d:%s", bone);
        return true;
    }
    // A joint 0 of a finger other than the thumb has no humanoid slot.
    for (const FingerWord& f : kFingerWords) {
        if (IsJointName(name, side, f.word, 0)) {
            LogRule(u"!HandBone(Finger) %d:%s", bone);
            return true;
        }
    }
    if (IsJointName(name, side, kThumbWord, 0)) {
        // With the thumb option the export names add the thumb's base joint
        // themselves, so a file's joint 0 stays unclassified.
        if (thumbOption)
            LogRule(u"!HandBone(Finger) %d:%s", bone);
        else
            SetFinger(bone, 2, kThumb, sweep);
        return true;
    }
    for (i32 d = 1; d <= 2; ++d) {
        if (IsJointName(name, side, kThumbWord, d)) {
            SetFinger(bone, d + 2, kThumb, sweep);
            return true;
        }
    }
    for (const FingerWord& f : kFingerWords) {
        for (i32 d = 1; d <= 3; ++d) {
            if (IsJointName(name, side, f.word, d)) {
                SetFinger(bone, d + 1, f.finger, sweep);
                return true;
            }
        }
    }
    return false;
}

void ApplyHandRules(MMDBone& bone, i32 sweep, u32 thumbOption)
{
    if (bone.handBoneType != 0)
        return;
    for (Name side : kSides)
        if (ApplyHandRowsForSide(bone, side, sweep, thumbOption))
            return;
}

} // namespace

void ClassifyBoneByName(MMDBone& bone, u32 thumbOption)
{
    ApplyRows(bone, HumanKind::kBody, kBodyRows, kExactSweep);
    for (i32 sweep : {kExactSweep, kPrefixSweep}) {
        ApplyRows(bone, HumanKind::kArm, kArmRows, sweep);
        ApplyRows(bone, HumanKind::kLeg, kLegRows, sweep);
        ApplyHandRules(bone, sweep, thumbOption);
        ApplyRows(bone, HumanKind::kHead, kHeadRows, sweep);
    }
}

} // namespace VELMORA
