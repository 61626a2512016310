#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "foundation/Log.h"
#include "foundation/TextConvert.h"
#include "support/LogCapture.h"

namespace VELMORA {
namespace {

std::string U8(const StringW& s) { return ToUtf8(s).CStr(); }

CommandLine Parse(const std::vector<std::u16string>& words)
{
    Array<StringW> args;
    args.PushBack(StringW(u"velmora"));
    for (const std::u16string& w : words)
        args.PushBack(StringW(w.c_str()));
    return ParseCommandLine(args);
}

TEST(CommandLine, SortsArguments)
{
    struct Case {
        std::vector<std::u16string> args;
        const char* model;
        const char* output;
        const char* conf;
        u8 wait;
        std::vector<std::string> motions;
        std::vector<std::string> ignored;
    };
    const Case cases[] = {
        {{u"model.pmx", u"-conf"}, "model.pmx", "", "", 0, {}, {"-conf"}},
        {{u"-o", u"model.pmx", u"x.pmx"}, "x.pmx", "model.pmx", "", 0, {}, {}},
        {{u"a.PMX", u"b.pmd"}, "a.PMX", "", "", 0, {}, {"b.pmd"}},
        {{u"-WAIT", u"m.pmd"}, "m.pmd", "", "", 0, {}, {"-WAIT"}},
        {{u"-wait", u"m.pmd", u"a.vmd", u"b.VMD", u"a.vmd.bak"}, "m.pmd", "", "", 1, {"a.vmd", "b.VMD"},
         {"a.vmd.bak"}},
        {{u"-conf", u"a.xml", u"-conf", u"b.xml", u"-o", u"x", u"-o"}, "", "x", "b.xml", 0, {}, {"-o"}},
        {{u"-conf", u"-o", u"m.pmx"}, "m.pmx", "", "-o", 0, {}, {}},
        {{u"dir.pmx/model"}, "", "", "", 0, {}, {"dir.pmx/model"}},
        {{u"モデル.pmx", u"モーション.vmd"}, "モデル.pmx", "", "", 0, {"モーション.vmd"}, {}},
        {{u"", u"m.pmx", u"n.PMD", u"x.txt"}, "m.pmx", "", "", 0, {}, {"", "n.PMD", "x.txt"}},
    };
    for (const Case& c : cases) {
        const CommandLine line = Parse(c.args);
        SCOPED_TRACE(U8(StringW(c.args[0].c_str())));
        EXPECT_EQ(U8(line.programPath), "velmora");
        EXPECT_EQ(U8(line.modelPath), c.model);
        EXPECT_EQ(U8(line.outputPath), c.output);
        EXPECT_EQ(U8(line.addedConfigPath), c.conf);
        EXPECT_EQ(line.waitFlag, c.wait);
        ASSERT_EQ(line.motionPaths.Count(), c.motions.size());
        for (u32 i = 0; i < line.motionPaths.Count(); ++i)
            EXPECT_EQ(U8(line.motionPaths[i]), c.motions[i]);
        ASSERT_EQ(line.ignoredArguments.Count(), c.ignored.size());
        for (u32 i = 0; i < line.ignoredArguments.Count(); ++i)
            EXPECT_EQ(U8(line.ignoredArguments[i]), c.ignored[i]);
    }
}

constexpr char kIgnored[] =
    "[Warning] Arguments ignored (neither an option, the first .pmd/.pmx model nor a .vmd motion):";

// Every ignored argument is named, in order, in one warning line; a last
// "-o" or "-conf" that lost its value is named there too.
TEST(CommandLine, IgnoredArgumentsAreNamedInOneWarning)
{
    const std::string opening = kIgnored;
    const struct {
        std::vector<std::u16string> args;
        std::vector<std::string> lines;
    } cases[] = {
        {{u"m.pmx", u"dance.vmd"}, {}},
        {{u"m.pmx", u"dance.vmd.bak", u"n.pmx", u"dance.vmd"}, {opening + " \"dance.vmd.bak\" \"n.pmx\""}},
        {{u"モデル 2.pmd", u"m.pmd"}, {opening + " \"m.pmd\""}},
        {{u"m.pmx", u"a.vmd", u"-o"}, {opening + " \"-o\" (the last argument: its value is missing)"}},
        {{u"m.pmx", u"x.txt", u"-o", u"-conf"}, {opening + " \"x.txt\""}}, // -conf is the output path
        {{u"m.pmx", u"x.txt", u"-conf"},
         {opening + " \"x.txt\" \"-conf\" (the last argument: its value is missing)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines.empty() ? "none" : c.lines[0]);
        LogCapture log;
        ReportIgnoredArguments(Parse(c.args));
        EXPECT_EQ(log.lines, c.lines);
    }
}

// Names that do not fit on one line (the logger would write the bare
// format instead) go on as many lines as they take, each below the limit
// and with the same opening: whole where a name fits on a line, cut where
// one alone does not, never inside a surrogate pair. Read one after the
// other, the lines name every argument.
TEST(CommandLine, IgnoredArgumentsPastOneLineAreNamedOnSeveral)
{
    const auto repeat = [](const std::u16string& unit, size_t n) {
        std::u16string text;
        for (size_t i = 0; i < n; ++i)
            text += unit;
        return text;
    };
    std::vector<std::u16string> glob; // a mistyped glob: 80 names of 50 units
    for (int i = 0; i < 80; ++i) {
        std::u16string name = u"/home/user/motions/take" + std::u16string(2, static_cast<char16_t>(u'0' + i % 10));
        glob.push_back(name + repeat(u"x", 50 - name.size() - 4) + u".bak");
    }
    const struct {
        const char* label;
        std::vector<std::u16string> args;
        size_t lines;
        bool wholeNames; // no name is cut
    } cases[] = {
        {"80 names of 50 units", glob, 3, true},
        {"one name of 5000 units", {repeat(u"a", 5000)}, 3, false},
        // A pair at every odd unit: wherever a cut falls, it falls next to one.
        {"names of surrogate pairs", {repeat(u"𠮷", 1500), u"b.txt", repeat(u"z𠮷", 700)}, 4, false},
        {"a name that fits a line of its own is not cut", {repeat(u"c", 1200), repeat(u"d", 1200), u"-o"}, 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::u16string> args = {u"m.pmx"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CommandLine line = Parse(args);
        LogCapture log;
        ReportIgnoredArguments(line);

        std::string named; // every line's names, one after the other
        for (const std::string& text : log.lines) {
            ASSERT_EQ(text.rfind(kIgnored, 0), 0u) << text.substr(0, 120);
            EXPECT_LE(FromUtf8(StringA(text.c_str())).Length(), kLogLineUnits);
            EXPECT_EQ(text.find("\xEF\xBF\xBD"), std::string::npos); // no half of a pair
            const std::string names = text.substr(sizeof kIgnored - 1);
            if (c.wholeNames) {
                EXPECT_TRUE(names.rfind(" \"", 0) == 0 && (names.back() == '"' || names.back() == ')'))
                    << names.substr(0, 40);
            }
            named += names;
        }
        std::string expected;
        for (u32 i = 0; i < line.ignoredArguments.Count(); ++i)
            expected += " \"" + U8(line.ignoredArguments[i]) + "\"";
        if (line.lastLacksValue)
            expected += " (the last argument: its value is missing)";
        EXPECT_EQ(log.lines.size(), c.lines);
        EXPECT_EQ(named, expected);
    }
}

} // namespace
} // namespace VELMORA
