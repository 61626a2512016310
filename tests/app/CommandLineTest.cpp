#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/CommandLine.h"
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
        {{u"model.pmx", u"-conf"}, "model.pmx", "", "", 0, {}, {}},
        {{u"-o", u"model.pmx", u"x.pmx"}, "x.pmx", "model.pmx", "", 0, {}, {}},
        {{u"a.PMX", u"b.pmd"}, "a.PMX", "", "", 0, {}, {"b.pmd"}},
        {{u"-WAIT", u"m.pmd"}, "m.pmd", "", "", 0, {}, {"-WAIT"}},
        {{u"-wait", u"m.pmd", u"a.vmd", u"b.VMD", u"a.vmd.bak"}, "m.pmd", "", "", 1, {"a.vmd", "b.VMD"},
         {"a.vmd.bak"}},
        {{u"-conf", u"a.xml", u"-conf", u"b.xml", u"-o", u"x", u"-o"}, "", "x", "b.xml", 0, {}, {}},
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

// Every ignored argument is named, in order, in one warning line.
TEST(CommandLine, IgnoredArgumentsAreNamedInOneWarning)
{
    const struct {
        std::vector<std::u16string> args;
        std::vector<std::string> lines;
    } cases[] = {
        {{u"m.pmx", u"dance.vmd"}, {}},
        {{u"m.pmx", u"dance.vmd.bak", u"n.pmx", u"dance.vmd"},
         {"[Warning] Arguments ignored (neither an option, the first .pmd/.pmx model nor a .vmd motion): "
          "\"dance.vmd.bak\" \"n.pmx\""}},
        {{u"モデル 2.pmd", u"m.pmd"},
         {"[Warning] Arguments ignored (neither an option, the first .pmd/.pmx model nor a .vmd motion): "
          "\"m.pmd\""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.size());
        LogCapture log;
        ReportIgnoredArguments(Parse(c.args));
        EXPECT_EQ(log.lines, c.lines);
    }
}

} // namespace
} // namespace VELMORA
