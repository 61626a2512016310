/*
 * Reads and prints the items of the name-based rule lists. Each reader gives ReadChildren a lambda
 * that tries the known element names in turn, where || stops at the first one that takes the child
 * and false from all of them marks it as unknown. The print methods write the same fields to the
 * console log.
 */
#include "config/ConfigItems.h"

#include "config/XMLWalk.h"
#include "foundation/Log.h"
#include "foundation/TextConvert.h"

namespace VELMORA {

bool Rename::Parse(XMLReader& reader)
{
    return ReadChildren(reader, [&]() { return reader.ReadString("from", from) || reader.ReadUtf8String("to", to); });
}

bool NameEntry::ParseSplitMeshBone(XMLReader& reader)
{
    return ReadChildren(reader, [&]() { return reader.ReadString("name", name) || reader.ReadInt("extend", value); });
}

// Both freeze lists use this reader, since their items have the same two children. An item without
// recursively keeps the value its maker preset, so -1 from FreezeBone() stays distinct from a
// written 0.
bool NameEntry::ParseFreezeBone(XMLReader& reader)
{
    return ReadChildren(reader,
                        [&]() { return reader.ReadString("boneName", name) || reader.ReadInt("recursively", value); });
}

void NameEntry::PrintSplitMeshBone() const
{
    LogPrintfW(kLogConsole, u"    name %s", name.CStr());
    LogPrintfW(kLogConsole, u"    extend %d", value);
}

namespace {

// The two freeze lists differ in the tag alone. The name is wide text and goes through LogPrintfW,
// the tag is narrow and goes through LogPrintf.
void PrintFreezeBone(const char* tag, const NameEntry& entry)
{
    LogPrintf(kLogConsole, "<%s>", tag);
    LogPrintfW(kLogConsole, u"    boneName               %s", entry.name.CStr());
    LogPrintf(kLogConsole, "    recursively            %d", entry.value);
    LogPrintf(kLogConsole, "</%s>", tag);
}

} // namespace

void NameEntry::PrintFreezeRigidBody() const { PrintFreezeBone("FreezeRigidBody", *this); }

void NameEntry::PrintFreezeMotion() const { PrintFreezeBone("FreezeMotion", *this); }

bool EdgeStretchArea::Parse(XMLReader& reader, const char* key)
{
    // Tested before anything is read, so the caller's || chain can move on: at a neighborArea
    // element, targetArea.Parse returns false here and neighborArea.Parse gets its turn.
    if (!reader.NameIs(key))
        return false;
    return ReadChildren(reader, [&]() {
        return reader.ReadString("targetBoneName", targetBoneName) || reader.ReadString("ignoreBoneName", ignoreBoneName)
               || reader.ReadString("materialName", materialName) || reader.ReadDouble("stretchLength", stretchLength)
               || reader.ReadDouble("extrudeAmount", extrudeAmount);
    });
}

void EdgeStretchArea::Print() const
{
    LogPrintfW(kLogConsole, u"      targetBoneName %s", targetBoneName.CStr());
    LogPrintfW(kLogConsole, u"      ignoreBoneName %s", ignoreBoneName.CStr());
    LogPrintfW(kLogConsole, u"      materialName %s", materialName.CStr());
    LogPrintfW(kLogConsole, u"      stretchLength %f", stretchLength);
    LogPrintfW(kLogConsole, u"      extrudeAmount %f", extrudeAmount);
}

bool EdgeStretchEntry::Parse(XMLReader& reader)
{
    return ReadChildren(reader, [&]() {
        return targetArea.Parse(reader, "targetArea") || neighborArea.Parse(reader, "neighborArea")
               || reader.ReadInt("neighborEnabled", neighborEnabled)
               || reader.ReadDouble("neighborLength", neighborLength);
    });
}

void EdgeStretchEntry::Print() const
{
    // Both areas print the same field names, so these labels are what tells them apart in the log.
    LogPrintfW(kLogConsole, u"    targetArea");
    targetArea.Print();
    LogPrintfW(kLogConsole, u"    neighborArea");
    neighborArea.Print();
    LogPrintfW(kLogConsole, u"    neighborEnabled %d", neighborEnabled);
    LogPrintfW(kLogConsole, u"    neighborLength %f", neighborLength);
}

} // namespace VELMORA
