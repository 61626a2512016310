/*
 * Loads damaged, truncated and very deeply nested input through XMLConfig::Load and checks that it
 * still returns true and that values read before the damage are kept. Each test writes its bytes
 * into the fixture's scratch folder and loads them back by path, so file reading is exercised
 * together with parsing. For the table of cases and the truncations, much of the check is simply
 * that Load, Validate and, for the table, Print come back at all.
 */
#include <gtest/gtest.h>

#include <string>

#include "config/ConfigTestSupport.h"
#include "config/XMLConfig.h"
#include "support/LogCapture.h"

namespace VELMORA {
namespace {

using namespace std::string_literals;

// Whatever a configuration file holds, a file that could be read loads with
// true, keeps what could be read and never brings the program down.
class HostileConfig : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test writes into a
    // folder that could not be made.
    void SetUp() override { ASSERT_TRUE(dir.Ok()); }
    ScratchFolder dir;
};

std::string Repeat(const std::string& piece, std::size_t times)
{
    std::string out;
    // Reserves the whole result first, because the largest callers repeat a 15-byte tag a million
    // times.
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

std::string Garbage(std::size_t size)
{
    std::string out(size, '\0');
    // A fixed seed gives the same bytes on every run, so a failing case can be repeated. The u32
    // arithmetic wraps by definition.
    u32 state = 0x12345678u;
    for (char& c : out) {
        state = state * 1664525u + 1013904223u;
        // Takes the top byte, since the low bits of such a generator repeat after short periods.
        c = static_cast<char>(state >> 24);
    }
    return out;
}

TEST_F(HostileConfig, FilesThatAreNoConfiguration)
{
    // One million open elements: a reader that recursed once per level would need a million stack
    // frames.
    const std::size_t deep = 1000000;
    struct Case {
        const char* label;
        std::string bytes;
    };
    // Literals with embedded NULs carry the s suffix. Without it the string would be built from a
    // char pointer and end at the first NUL, dropping the part under test.
    const Case cases[] = {
        {"plain text", "This is not XML at all.\n"},
        {"binary garbage", Garbage(1 << 16)},
        {"garbage with tags", Garbage(4096) + "<VELMORAConfig>" + Garbage(4096) + "<globalSettings>" + Garbage(4096)},
        {"a lone '<'", "<"},
        {"a lone '>'", ">"},
        {"unclosed quote in a tag", "<VELMORAConfig a=\"><globalSettings><vertexScale>3</vertexScale>"},
        {"truncated inside a key", "<VELMORAConfig><globalSettings><vertexScale>3"},
        {"truncated inside a tag", "<VELMORAConfig><globalSettings><vertexSc"},
        {"truncated inside an item", "<VELMORAConfig><edgeStretchList><EdgeStretch><targetArea><materialName>x"},
        {"huge numbers", "<VELMORAConfig><globalSettings><enableIK>99999999999999999999999999</enableIK>"
                         "<ikLoopMinIterations>-99999999999999999999999999</ikLoopMinIterations>"
                         "<vertexScale>1e999999</vertexScale><importScale>-1e999999</importScale>"
                         "<sameVertexLength>" + std::string(5000, '9') + "</sameVertexLength>"
                         "<secondPassLimitAngle>nan</secondPassLimitAngle></globalSettings></VELMORAConfig>"},
        {"NUL bytes", "<VELMORAConfig>\0<globalSettings><vertexScale>3</vertexScale>\0\0"s
                          + "</globalSettings><renameList><Rename><from>a\0b</from></Rename></renameList>"s},
        {"NUL inside a value", "<VELMORAConfig><globalSettings><morphOppaiBoneName1>a\0b"
                                  "</morphOppaiBoneName1></globalSettings></VELMORAConfig>"s},
        {"invalid UTF-8 names", "<VELMORAConfig><renameList><Rename><from>\xFF\xFE\xC0\xAF</from>"
                                "<to>\xFF</to></Rename></renameList></VELMORAConfig>"},
        {"nested at top level", Repeat("<a>", deep)},
        {"nested in the root", "<VELMORAConfig>" + Repeat("<a>", deep)},
        {"nested in a key", "<VELMORAConfig><globalSettings><vertexScale>" + Repeat("<vertexScale>", deep)},
        {"nested in an item", "<VELMORAConfig><renameList><Rename><from>" + Repeat("<from>", deep)},
        {"nested in an area",
         "<VELMORAConfig><edgeStretchList><EdgeStretch><targetArea>" + Repeat("<targetArea>", deep)},
        {"nested roots", Repeat("<VELMORAConfig>", deep) + Repeat("</VELMORAConfig>", deep)},
        {"many closed items", "<VELMORAConfig><freezeMotionList>" + Repeat("<FreezeMotion />", 20000)},
        {"many end tags", Repeat("</a>", deep)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = dir.Write("hostile.xml", c.bytes);
        XMLConfig config;
        EXPECT_TRUE(config.Load(Wide(path)));
        // The file name is recorded even when nothing in the bytes was usable.
        EXPECT_EQ(Utf8(config.fileName), path);
        // Validation runs on whatever was read, including the out-of-range numbers, before Print
        // formats it.
        config.globalSettings.Validate();
        config.bulletPhysics.Validate();
        LogCapture log;
        config.Print();
    }
}

TEST_F(HostileConfig, WhatWasReadBeforeTheDamageStands)
{
    XMLConfig config;
    ASSERT_TRUE(config.Load(Wide(dir.Write("cut.xml", "<VELMORAConfig><globalSettings><vertexScale>3"))));
    EXPECT_EQ(config.globalSettings.vertexScale, 3.0);

    // Loads into the same object again. The second file has no vertexScale, so the 3 from the
    // first load must survive: Load adds to a configuration and does not reset it.
    ASSERT_TRUE(config.Load(
        Wide(dir.Write("many.xml", "<VELMORAConfig><freezeMotionList>" + Repeat("<FreezeMotion />", 1000)))));
    EXPECT_EQ(config.freezeMotionList.Count(), 1000u);
    EXPECT_EQ(config.globalSettings.vertexScale, 3.0);
}

TEST_F(HostileConfig, EveryTruncationOfTheDefaultFile)
{
    const std::string whole = ReadBytes(DefaultConfigPath());
    ASSERT_FALSE(whole.empty());
    XMLConfig empty;
    // Length 0 is checked apart because an empty file is the one prefix for which Load returns
    // false.
    EXPECT_FALSE(empty.Load(Wide(dir.Write("cut.xml", ""))));
    // The upper bound is inclusive, so the last round loads the complete file. Cuts go byte by
    // byte and may split a tag or a multi-byte character.
    for (std::size_t length = 1; length <= whole.size(); ++length) {
        const std::string path = dir.Write("cut.xml", whole.substr(0, length));
        XMLConfig config;
        ASSERT_TRUE(config.Load(Wide(path))) << length;
        config.globalSettings.Validate();
        config.bulletPhysics.Validate();
    }
}

} // namespace
} // namespace VELMORA
