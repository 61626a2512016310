/*
 * Checks how ChooseFbxWriter turns a format text into a writer number. The first test runs it on
 * the registry owned by an FbxManager, the second on hand-built lists whose order and FBX marks
 * force the fallbacks. Taken together, the tables give the order of choice: the first FBX writer
 * whose description contains a non-empty text, else the first FBX writer described as ascii, else
 * the registry's native writer.
 */
#include <gtest/gtest.h>

#include <vector>

#include "export/FbxWriterChoice.h"
#include "fbx/FbxManager.h"

namespace VELMORA {
namespace {

// A registry with writers of our choosing.
struct FakeRegistry {
    struct Writer {
        const char* description;
        bool fbx;
    };
    std::vector<Writer> writers;
    // The answer when no FBX writer is described as ascii. noAscii sets it to 2, so a native
    // choice can't be mistaken for its first FBX writer, 1.
    int native = 0;

    int GetWriterFormatCount() const { return static_cast<int>(writers.size()); }
    // The index isn't checked, so it must stay below GetWriterFormatCount(); the empty registry
    // case relies on that.
    bool WriterIsFBX(int i) const { return writers[static_cast<std::size_t>(i)].fbx; }
    const char* GetWriterFormatDescription(int i) const { return writers[static_cast<std::size_t>(i)].description; }
    int GetNativeWriterFormat() const { return native; }
};

struct ChoiceCase {
    const char16_t* format;
    int writer;
};

TEST(FbxWriterChoice, LayerRegistry)
{
    // Writer 0 is "FBX binary (*.fbx)", writer 1 "FBX ascii (*.fbx)".
    FbxManager* manager = FbxManager::Create();
    const FbxIOPluginRegistry& registry = *manager->GetIOPluginRegistry();
    const ChoiceCase cases[] = {
        {u"", 1},          // the default writes ASCII
        {u"binary", 0},
        {u"ascii", 1},
        {u"ASCII", 1},     // case-sensitive: no match, so the ASCII rule
        {u"BINARY", 1},    // no match either: ASCII, not native
        {u"FBX", 0},       // the first writer containing the text
        {u"(*.fbx)", 0},
        {u"\u0162inary", 0}, // compared by low bytes: "binary"
        {u"xml", 1},
    };
    for (const ChoiceCase& c : cases) {
        const StringW format(c.format);
        SCOPED_TRACE(ToUtf8(format).CStr());
        EXPECT_EQ(ChooseFbxWriter(registry, format), c.writer);
    }
    manager->Destroy();
}

TEST(FbxWriterChoice, OtherRegistries)
{
    struct Case {
        const char* name;
        FakeRegistry registry;
        const char16_t* format;
        int writer;
    };
    // Writer 0 says ascii but isn't FBX, so an empty format must pass over it and end at native
    // writer 2.
    const FakeRegistry noAscii{{{"Collada ascii (*.dae)", false}, {"FBX 6.0 binary (*.fbx)", true},
                                {"FBX binary (*.fbx)", true}},
                               2};
    // "(*.dae)" occurs only in writer 1, which isn't FBX. The choice then falls to the ascii rule
    // and gives 2, not native 0.
    const FakeRegistry twoAscii{{{"FBX binary (*.fbx)", true}, {"Collada ascii (*.dae)", false},
                                 {"FBX ascii (*.fbx)", true}, {"FBX 6.0 ascii (*.fbx)", true}},
                                0};
    const Case cases[] = {
        {"no FBX ascii writer: native", noAscii, u"", 2},
        {"non-FBX writers are never taken", noAscii, u"Collada", 2},
        {"a matching FBX writer", noAscii, u"6.0", 1},
        {"first FBX ascii writer", twoAscii, u"", 2},
        {"ascii text of a non-FBX writer", twoAscii, u"(*.dae)", 2},
        {"a later ascii writer by its own text", twoAscii, u"6.0", 3},
        {"empty registry", FakeRegistry{{}, 0}, u"binary", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ChooseFbxWriter(c.registry, StringW(c.format)), c.writer);
    }
}

} // namespace
} // namespace VELMORA
