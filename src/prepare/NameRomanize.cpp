// Single names: renaming, prefixes, escaping and node names.
#include <cstdio>
#include <cstring>

#include "config/XMLConfig.h"
#include "foundation/TextConvert.h"
#include "model/records/MMDBone.h"
#include "prepare/ExportNames.h"
#include "prepare/MecabNames.h"
#include "prepare/NameText.h"

namespace VELMORA {

namespace {

// Needs at <= text.Length(), or the unsigned subtraction wraps; the loop in ApplyRenames
// guarantees it.
bool UnitsAt(const StringW& text, u32 at, const StringW& part)
{
    const u32 n = part.Length();
    return n <= text.Length() - at && std::memcmp(text.CStr() + at, part.CStr(), n * sizeof(char16_t)) == 0;
}

// Cuts `name` into entries of `list` from its start, appending their
// replacements to `out`; at each place the first entry in list order wins.
// False when some part of the name is covered by no entry.
bool ApplyRenames(const StringW& name, const Array<Rename>& list, StringA& out)
{
    // There is no backtracking. With "ab" to "X" listed before "a" to "Y", "aba" gives "XY"; with
    // "a" listed first, "b" is left uncovered and the result is false.
    u32 at = 0;
    while (at < name.Length()) {
        const Rename* hit = nullptr;
        for (const Rename& entry : list) {
            // An empty entry would match everywhere without advancing, and the loop would never
            // end.
            if (!entry.from.Empty() && UnitsAt(name, at, entry.from)) {
                hit = &entry;
                break;
            }
        }
        // The replacements found so far stay in out, so callers must discard it on false.
        if (!hit)
            return false;
        out.AppendRange(hit->to);
        at += hit->from.Length();
    }
    return true;
}

} // namespace

StringA RomanizeBoneName(const StringW& name, const XMLConfig& config, NameReading* reading)
{
    const GlobalSettings& settings = config.globalSettings;
    // With renaming off the name is only converted: no prefix, and the IK marker stays.
    if (!settings.boneRenameFlag)
        return ToUtf8(name);
    const bool prefixed = settings.prefixBoneRenameFlag != 0;
    if (name.Empty())
        return StringA(prefixed ? "joint_Char" : "Char");

    StringW work = name;
    StringA prefix;
    if (prefixed) {
        // The IK marker becomes the prefix; the full-width form is the usual one.
        i32 at = work.FindFrom(u"ＩＫ");
        if (at < 0)
            at = work.FindFrom(u"IK");
        if (at >= 0) {
            // Both marker forms are two UTF-16 units long. Only the first marker found is removed.
            work.Erase(Range{static_cast<u32>(at), 2});
            prefix = StringA("IK_");
        } else {
            prefix = StringA("joint_");
        }
    }
    // If the marker was the whole name, work is now empty, ApplyRenames succeeds at once and the
    // result is just "IK_".
    StringA out = prefix;
    if (ApplyRenames(work, config.renameList, out))
        return out;

    // Not covered by the list: the whole name (its IK marker included) is read.
    NameReading local{"bone"};
    // Starts again from the prefix, dropping what a failed ApplyRenames appended.
    out = prefix;
    out.AppendRange(ReadName(name, reading ? *reading : local));
    return out;
}

StringA RomanizeMorphName(const StringW& name, const XMLConfig& config, NameReading* reading)
{
    if (!config.globalSettings.morphRenameFlag)
        return ToUtf8(name);
    // PrepareMorphNames puts the morph's number in place of an empty name.
    if (name.Empty())
        return StringA();
    StringA out;
    if (!ApplyRenames(name, config.morphRenameList, out)) {
        NameReading local{"morph"};
        out = ReadName(name, reading ? *reading : local);
    }
    // Only an ASCII first letter is raised, "smile" to "Smile"; the bytes of a multi-byte UTF-8
    // character lie outside this range.
    if (!out.Empty() && out[0] >= 'a' && out[0] <= 'z')
        out[0] = static_cast<char>(out[0] - 'a' + 'A');
    return out;
}

void FinalizeBoneNodeName(MMDBone& bone, const XMLConfig& config)
{
    const GlobalSettings& settings = config.globalSettings;
    // Works on a copy, so translatedName keeps the name without these marks.
    StringA node = bone.translatedName;
    if (settings.prefixNullBoneNameFlag && bone.weightedVertexCount == 0)
        node.PrependExclamationMark();
    // The number goes in last and therefore leads: exportBoneID 12 gives a name starting with
    // "12.".
    if (settings.prefixBoneNoNameFlag) {
        StringA number = DecimalText(bone.exportBoneID);
        number.PushBack('.');
        node.InsertFront(number);
    }
    SetBoneNodeName(bone, node);
}

StringA AddJointPrefix(const XMLConfig& config, const StringA& name)
{
    if (!config.globalSettings.prefixBoneRenameFlag)
        return name;
    StringA out("joint_");
    out.AppendRange(name);
    return out;
}

StringA EscapeMaterialName(const StringA& name)
{
    StringA out = name;
    const u32 length = out.Length();
    for (u32 i = 0; i < length; ++i) {
        const char c = out[i];
        // strchr also finds the terminating zero of its list, so a zero character must be excluded
        // first.
        if (c != '\0' && std::strchr("\t\\/:*?\"<>|", c))
            out[i] = '_';
    }
    // Only a dot at the very end is replaced: "a.b." becomes "a.b_".
    if (length > 0 && out[length - 1] == '.')
        out[length - 1] = '_';
    return out;
}

void SetBoneTranslatedName(MMDBone& bone, const StringA& name)
{
    bone.translatedName = name;
}

void SetBoneNodeName(MMDBone& bone, const StringA& name)
{
    bone.skeletonName = name;
}

StringA DecimalText(i32 value)
{
    // The longest value, -2147483648, takes 11 characters and the terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    return StringA(text);
}

StringA NumberedName(i32 number, const StringA& name)
{
    StringA out = DecimalText(number);
    if (!name.Empty()) {
        out.PushBack('.');
        out.AppendRange(name);
    }
    return out;
}

} // namespace VELMORA
