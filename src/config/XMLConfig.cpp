/*
 * Loads configuration files, merges them and logs the result. A file is read whole into memory,
 * checked for content the reader would stop at, and then walked element by element, each section
 * or list parser claiming the elements that bear its name. Settings overwrite key by key, while
 * list items pile up in reading order. Notes on values that count as unset travel with the merges
 * until they are reported, which belongs after the last merge and validation.
 */
#include "config/XMLConfig.h"

#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

#include "config/XMLWalk.h"
#include "foundation/ByteStream.h"
#include "foundation/Log.h"
#include "foundation/Path.h"
#include "foundation/TextConvert.h"

namespace VELMORA {
namespace {

// A list element: every child named `itemName` becomes a new item (made by
// `makeItem`, holding the presets) that `readItem` fills; the item is kept
// also when the document ends inside it.
template <typename Item, typename MakeItem, typename ReadItem>
bool ParseList(XMLReader& reader, const char* listName, const char* itemName, Array<Item>& list, MakeItem makeItem,
               ReadItem readItem)
{
    // Leaving the reader untouched on a foreign name is what lets ParseRoot try the parsers one
    // after another.
    if (!reader.NameIs(listName))
        return false;
    return ReadChildren(reader, [&]() {
        if (!reader.NameIs(itemName))
            return false;
        Item item = makeItem();
        // The result is held until the item is stored; returning at once on false would lose an
        // item cut off by the end of the document.
        const bool complete = readItem(item);
        list.PushBack(std::move(item));
        return complete;
    });
}

// Keeps order and duplicates: [A] with [B, A] appended gives [A, B, A].
template <typename Item>
void AppendAll(Array<Item>& list, const Array<Item>& other)
{
    // Counted first and indexed, so that appending a list to itself ends.
    const u32 count = other.Count();
    for (u32 i = 0; i < count; ++i)
        list.PushBack(other[i]);
}

template <typename Item, typename PrintItem>
void PrintList(const char* listName, const Array<Item>& list, PrintItem printItem)
{
    if (list.Empty())
        return;
    LogPrintf(kLogConsole, "<%s>", listName);
    for (const Item& item : list)
        printItem(item);
    LogPrintf(kLogConsole, "</%s>", listName);
}

// The two names are stored in different encodings, so the target is converted to let one wide
// format print both. The local string keeps the converted text alive during the call.
void PrintRename(const Rename& item)
{
    const StringW to = FromUtf8(item.to);
    LogPrintfW(kLogConsole, u"    Rename %s %s", item.from.CStr(), to.CStr());
}

} // namespace

namespace {

// The first reason why the reader cannot take the whole document, with the
// byte where it lies; null when there is none. The reader stops at a 0 byte
// and at markup that is not closed.
const char* DocumentProblem(const StringA& document, u32& at)
{
    const u32 size = document.Length();
    const u8* bytes = reinterpret_cast<const u8*>(document.CStr());
    at = 0;
    // Tested before the search for 0 bytes so that the message names the real cause: the bytes FF
    // FE 3C 00 would otherwise be reported as a 0 byte at 3.
    if (size >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF)))
        return "it is UTF-16; configuration files are UTF-8";
    for (u32 i = 0; i < size; ++i) {
        if (bytes[i] == 0) {
            at = i;
            return "it holds a 0 byte (UTF-16 or binary data, not UTF-8 text)";
        }
    }
    const StringView<char> view = document.View();
    const std::string_view text(document.CStr(), size);
    // The search resumes where the last markup ended, so a '<' inside a comment or CDATA section
    // is not mistaken for the start of a tag.
    for (std::size_t open = text.find('<'); open != std::string_view::npos; open = text.find('<', open)) {
        at = static_cast<u32>(open);
        const XMLMarkup kind = XMLMarkupAt(view, at);
        const u32 end = XMLMarkupEnd(view, at, kind);
        // On failure `at` stays on the opening '<' of the unclosed markup. After a null return it
        // has no meaning, as it merely holds the last markup visited.
        if (end != XMLReader::kNoIndex) {
            open = end;
            continue;
        }
        switch (kind) {
        case XMLMarkup::kComment:
            return "a comment is not closed";
        case XMLMarkup::kInstruction:
            return "a processing instruction is not closed";
        case XMLMarkup::kCData:
            return "a CDATA section is not closed";
        case XMLMarkup::kDeclaration:
            return "a declaration is not closed";
        case XMLMarkup::kTag:
            break;
        }
        return "a tag is not closed";
    }
    return nullptr;
}

} // namespace

bool XMLConfig::Load(const StringW& path)
{
    // Only a regular file: a FIFO would block the run.
    std::FILE* file = OpenRegularFile(path);
    if (!file)
        return false;
    ByteStream stream;
    // The result is kept so that the file is closed whether or not the read succeeded.
    const bool read = ReadWholeFile(file, stream);
    std::fclose(file);
    if (!read)
        return false;

    // Set only after a successful read, so a file that cannot be opened or read leaves the
    // configuration as it was.
    fileName = path;

    // The reader needs a terminated buffer.
    StringA document;
    const u32 size = stream.Size();
    if (!document.Resize(size))
        return false;
    std::memcpy(document.Data(), stream.bytes.Data(), size);
    // The raw bytes are no longer needed once copied; releasing them avoids holding the file twice
    // during the parse.
    stream.bytes.Release();

    u32 at = 0;
    // A problem only causes a warning. Parsing still goes ahead, so settings that lie before the
    // reported byte take effect.
    if (const char* problem = DocumentProblem(document, at))
        LogPrintfW(kLogConsole, u"[Warning] Config file %s is not used from byte %u on: %hs.", path.CStr(), at,
                   problem);

    XMLReader reader;
    // The reader works on a view, so `document` must stay alive and unchanged until the walk is
    // over.
    reader.Open(document.View());
    ParseDocument(reader);
    return true;
}

void XMLConfig::ParseDocument(XMLReader& reader)
{
    // Every top-level element is tried as a root; a top-level end tag ends
    // the walk, as does the end of the document.
    ReadChildren(reader, [&]() { return ParseRoot(reader); });
}

bool XMLConfig::ParseRoot(XMLReader& reader)
{
    if (!reader.NameIs("VELMORAConfig"))
        return false;
    return ReadChildren(reader, [&]() {
        // The first parser that returns true ends the chain. Sections may repeat: a second
        // globalSettings overwrites the keys it gives, and a second renameList adds its items.
        return globalSettings.Parse(reader) || bulletPhysics.Parse(reader, &unsetValues) || ParseRenameList(reader)
               || ParseMorphRenameList(reader) || ParseSplitMeshBoneList(reader) || ParseEdgeStretchList(reader)
               || ParseFreezeRigidBodyList(reader) || ParseFreezeMotionList(reader);
    });
}

bool XMLConfig::ParseRenameList(XMLReader& reader)
{
    return ParseList(reader, "renameList", "Rename", renameList, [] { return Rename(); },
                     [&](Rename& item) { return item.Parse(reader); });
}

bool XMLConfig::ParseMorphRenameList(XMLReader& reader)
{
    return ParseList(reader, "morphRenameList", "Rename", morphRenameList, [] { return Rename(); },
                     [&](Rename& item) { return item.Parse(reader); });
}

bool XMLConfig::ParseSplitMeshBoneList(XMLReader& reader)
{
    // NameEntry serves three lists; the factory and the parse method passed here must be of the
    // same kind, since the freeze lists use other presets and element names.
    return ParseList(reader, "splitMeshBoneList", "SplitMeshBone", splitMeshBoneList, NameEntry::SplitMeshBone,
                     [&](NameEntry& item) { return item.ParseSplitMeshBone(reader); });
}

bool XMLConfig::ParseEdgeStretchList(XMLReader& reader)
{
    return ParseList(reader, "edgeStretchList", "EdgeStretch", edgeStretchList, [] { return EdgeStretchEntry(); },
                     [&](EdgeStretchEntry& item) { return item.Parse(reader); });
}

bool XMLConfig::ParseFreezeRigidBodyList(XMLReader& reader)
{
    return ParseList(reader, "freezeRigidBodyList", "FreezeRigidBody", freezeRigidBodyList, NameEntry::FreezeBone,
                     [&](NameEntry& item) { return item.ParseFreezeBone(reader); });
}

bool XMLConfig::ParseFreezeMotionList(XMLReader& reader)
{
    return ParseList(reader, "freezeMotionList", "FreezeMotion", freezeMotionList, NameEntry::FreezeBone,
                     [&](NameEntry& item) { return item.ParseFreezeBone(reader); });
}

void XMLConfig::Merge(const XMLConfig& other)
{
    // Both settings merges tell given keys by their markers, so `other` must be as loaded, not
    // validated.
    globalSettings.Merge(other.globalSettings);
    bulletPhysics.Merge(other.bulletPhysics);
    AppendAll(renameList, other.renameList);
    AppendAll(morphRenameList, other.morphRenameList);
    AppendAll(splitMeshBoneList, other.splitMeshBoneList);
    AppendAll(edgeStretchList, other.edgeStretchList);
    AppendAll(freezeRigidBodyList, other.freezeRigidBodyList);
    AppendAll(freezeMotionList, other.freezeMotionList);
    // Without this, a value given in a later file would be ignored with no warning.
    AppendAll(unsetValues, other.unsetValues);
}

void XMLConfig::ReportUnsetValues()
{
    for (const UnsetValueNote& note : unsetValues) {
        StringA used;
        // Only the physics table is searched because only its parser is handed the note list. If a
        // file gave 0 for a key and the merged record holds 60, the warning names both numbers.
        for (const SettingKey<BulletPhysicsSettings>& key : BulletPhysicsSettings::Keys())
            if (std::strcmp(key.name, note.key) == 0)
                used = SettingText(bulletPhysics, key);
        LogPrintf(kLogConsole, "[Warning] %s %s counts as unset; %s is used.", note.key, note.given.CStr(),
                  used.CStr());
    }
    // Clearing the notes keeps a second call from repeating the warnings.
    unsetValues.Release();
}

// Meant to run once, after the last merge: a second call would append the renames again, and an
// earlier one would miss those merged later. The morph list's own entries stay in front.
void XMLConfig::AppendRenamesToMorphRenames() { AppendAll(morphRenameList, renameList); }

// Sections come in the order in which ParseRoot tries them. The fileName line is extra information
// that ParseRoot has no parser for.
void XMLConfig::Print() const
{
    LogPrintf(kLogConsole, "<VELMORAConfig>");
    LogPrintfW(kLogConsole, u"    fileName %s", fileName.CStr());
    globalSettings.Print();
    bulletPhysics.Print();
    PrintList("renameList", renameList, PrintRename);
    PrintList("morphRenameList", morphRenameList, PrintRename);
    PrintList("splitMeshBoneList", splitMeshBoneList, [](const NameEntry& item) { item.PrintSplitMeshBone(); });
    PrintList("edgeStretchList", edgeStretchList, [](const EdgeStretchEntry& item) { item.Print(); });
    PrintList("freezeRigidBodyList", freezeRigidBodyList, [](const NameEntry& item) { item.PrintFreezeRigidBody(); });
    PrintList("freezeMotionList", freezeMotionList, [](const NameEntry& item) { item.PrintFreezeMotion(); });
    LogPrintf(kLogConsole, "</VELMORAConfig>");
}

} // namespace VELMORA
