/*
 * Writes a model full of awkward names with WriteModelXml and lets an independent XML parser read
 * the file back, comparing the bone names code point by code point. The parser runs as a Python
 * script in a child process and reports through its standard output. Without a configured
 * interpreter the test is skipped.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "SaveTestSupport.h"
#include "SideFileModel.h"
#include "export/WriteModelXml.h"
#include "foundation/TextConvert.h"

namespace VELMORA {
namespace {

#ifdef VELMORA_PYTHON
// Parses the file with Python's expat-based parser and prints every nameJp
// of the bone list as escaped code points, one per line; "ERROR ..." when
// the document is not well-formed.
const char kParse[] =
    "import sys, xml.etree.ElementTree as ET\n"
    "try:\n"
    "    root = ET.parse(sys.argv[1]).getroot()\n"
    "except ET.ParseError as e:\n"
    "    print('ERROR', e); sys.exit(0)\n"
    "for b in root.find('boneList'):\n"
    "    print(' '.join('%04X' % ord(c) for c in b.findtext('nameJp')))\n";

// Collects the standard output of a shell command. A failed start gives an empty text, and the
// exit status isn't looked at, so either kind of trouble shows up as a mismatch in the caller.
// Lines longer than the buffer arrive in pieces and are joined again.
std::string RunCommand(const std::string& command)
{
    std::string out;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe))
        out += buffer;
    pclose(pipe);
    return out;
}
#endif

TEST(ModelXmlParse, HostileNamesStillGiveAWellFormedDocument)
{
#ifndef VELMORA_PYTHON
    GTEST_SKIP() << "no Python interpreter to parse with";
#else
    ScratchFolder out;
    ASSERT_TRUE(out.Ok());
    SideFileModel m;
    struct Case {
        std::u16string name;
        const char* readBack; // code points as the parser returns them
    };
    // Characters that XML 1.0 forbids and lone surrogates come back as FFFD, while 7F is allowed
    // and stays. A parser turns a raw CR LF into LF, so 000D survives only if it was written as a
    // character reference.
    const Case cases[] = {
        {u"a b&c<d>e\"f'g", "0061 0020 0062 0026 0063 003C 0064 003E 0065 0022 0066 0027 0067"},
        {u"x\r\ny\tz", "0078 000D 000A 0079 0009 007A"},
        {std::u16string(u"c") + char16_t(0x01) + char16_t(0x1B) + char16_t(0x7F), "0063 FFFD FFFD 007F"},
        {std::u16string(1, char16_t(0xD800)) + u"s" + char16_t(0xDFFF) + char16_t(0xFFFF), "FFFD 0073 FFFD FFFD"},
        {u"右腕\U0001F600", "53F3 8155 1F600"},
    };
    for (const Case& c : cases) {
        MMDBone& bone = m.AddBone(u"");
        bone.nameJp = StringW(c.name.data(), static_cast<i32>(c.name.size()));
        // Not compared, but a raw control character or "<" here would make the whole document
        // unreadable and the script print ERROR.
        bone.skeletonName = StringA("name\x01<&>");
    }
    m.model->commentJp = StringW(u"line one\r\nline two & \x02");
    // The XML takes its name from the FBX output path: model.fbx gives the model.xml parsed below.
    m.config.outputPath = W(out.Path("model.fbx"));
    ASSERT_TRUE(WriteModelXml(*m.model, m.config));

    const std::string script = out.Path("parse.py");
    WriteAll(script, kParse);
    const std::string result = RunCommand(std::string(VELMORA_PYTHON) + " " + script + " " + out.Path("model.xml"));
    std::string expected;
    for (const Case& c : cases)
        expected += std::string(c.readBack) + "\n";
    EXPECT_EQ(result, expected);
#endif
}

} // namespace
} // namespace VELMORA
