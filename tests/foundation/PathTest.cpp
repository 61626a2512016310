/*
 * Checks the splitting, joining and comparing of UTF-16 paths, and the opening of files through
 * them. The first tests work on strings alone and accept both '/' and '\\' as separators. Those
 * built on PathFileTest create real files in a temporary directory and compare what the path
 * functions open with what the C library finds under the same bytes, including names that are not
 * valid UTF-8 and paths with a NUL inside.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "foundation/Path.h"
#include "foundation/TextConvert.h"

namespace VELMORA {
namespace {

std::u16string Units(const StringW& s) { return std::u16string(s.CStr(), s.Length()); }
std::string Bytes(const StringA& s) { return std::string(s.CStr(), s.Length()); }
// Passes the length explicitly so that a NUL inside the text survives, which the tests with
// embedded NUL units depend on.
StringW W(const std::u16string& s) { return StringW(s.data(), static_cast<i32>(s.size())); }

// A path and its expected parts. The directory comes without its final separator, the extension
// with its dot, so withoutExtension followed by extension gives the path again.
struct PathCase {
    std::u16string path;
    std::u16string fileName;
    std::u16string directory;
    std::u16string withoutExtension;
    std::u16string extension;
};

TEST(Path, SplitsAtTheLastSeparatorOfEitherKind)
{
    // The later separator wins, whichever kind it is: "a/b\\c/d" splits before "d". A file
    // directly under the root, such as "/a", has an empty directory and not "/", so joining the
    // two parts again loses the root.
    const PathCase cases[] = {
        {u"/m/a.pmx", u"a.pmx", u"/m", u"/m/a", u".pmx"},
        {u"D:\\m\\a.pmx", u"a.pmx", u"D:\\m", u"D:\\m\\a", u".pmx"},
        {u"a.pmx", u"a.pmx", u"", u"a", u".pmx"},
        {u"/m/", u"", u"/m", u"/m/", u""},
        {u"D:\\m\\", u"", u"D:\\m", u"D:\\m\\", u""},
        {u"\\a", u"a", u"", u"\\a", u""},
        {u"/a", u"a", u"", u"/a", u""},
        {u"a/b\\c/d", u"d", u"a/b\\c", u"a/b\\c/d", u""},
        {u"a\\b/c.x", u"c.x", u"a\\b", u"a\\b/c", u".x"},
        {u"a.b.vmd", u"a.b.vmd", u"", u"a.b", u".vmd"},
        // A '.' in a directory is not an extension.
        {u"./out", u"out", u".", u"./out", u""},
        {u"dir.old/model", u"model", u"dir.old", u"dir.old/model", u""},
        {u"D:\\dir.old\\model", u"model", u"D:\\dir.old", u"D:\\dir.old\\model", u""},
        {u"../x/motion.VMD", u"motion.VMD", u"../x", u"../x/motion", u".VMD"},
        {u"name.", u"name.", u"", u"name", u"."},
        {u"", u"", u"", u"", u""},
    };
    for (const PathCase& c : cases) {
        const StringW path = W(c.path);
        SCOPED_TRACE(Bytes(ToUtf8(path)));
        EXPECT_EQ(Units(GetFileName(path)), c.fileName);
        EXPECT_EQ(Units(GetDirectory(path)), c.directory);
        EXPECT_EQ(Units(RemoveExtension(path)), c.withoutExtension);
        EXPECT_EQ(Units(GetFileExtension(path)), c.extension);
        // The narrow variant works on UTF-8 and must cut at the same place as the wide one.
        EXPECT_EQ(Bytes(RemoveExtensionNarrow(ToUtf8(path))), Bytes(ToUtf8(W(c.withoutExtension))));
    }
}

TEST(Path, JoinPathAddsASlashOnlyWhenNeeded)
{
    // A separator of either kind at the end of the directory is enough. If one is missing, '/' is
    // added even after a path with backslashes. An empty directory or an empty name adds none, so
    // "/x" with no name stays "/x".
    const struct {
        std::u16string directory;
        std::u16string name;
        std::u16string expected;
    } cases[] = {
        {u"/x", u"a.fbx", u"/x/a.fbx"},
        {u"/x/", u"a.fbx", u"/x/a.fbx"},
        {u"D:\\x", u"a.fbx", u"D:\\x/a.fbx"},
        {u"D:\\x\\", u"a.fbx", u"D:\\x\\a.fbx"},
        {u"", u"a.fbx", u"a.fbx"},
        {u"/x", u"", u"/x"},
        {u"", u"", u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Units(JoinPath(W(c.directory), W(c.name))), c.expected);
}

TEST(Path, ExtensionsCompareAfterLowering)
{
    // IsEqual distinguishes case, so an extension has to be lowered before it is compared with a
    // literal such as u".pmx".
    const StringW extension = ToLowerASCII(GetFileExtension(W(u"model.PMX")));
    EXPECT_EQ(Units(extension), u".pmx");
    EXPECT_TRUE(IsEqual(extension, u".pmx"));
    EXPECT_FALSE(IsEqual(extension, u".pmd"));
    // Only ASCII letters change.
    EXPECT_EQ(Units(ToLowerASCII(W(u"AZ@[`az\u00C9\uFF21"))), u"az@[`az\u00C9\uFF21");
}

TEST(Path, IsEqualComparesWholeStringsUnitByUnit)
{
    // A null literal counts as the empty string: it equals empty text and nothing else.
    const struct {
        std::u16string text;
        const char16_t* literal;
        bool equal;
    } cases[] = {
        {u"-wait", u"-wait", true},
        {u"-wait", u"-wai", false},
        {u"-wai", u"-wait", false},
        {u"-WAIT", u"-wait", false},
        {u"", u"", true},
        {u"", nullptr, true},
        {u"-o", nullptr, false},
        {std::u16string(u"-o\0x", 4), u"-o", false}, // a NUL unit does not end the string
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsEqual(W(c.text), c.literal), c.equal) << Bytes(ToUtf8(W(c.text)));
}

TEST(Path, IsEqualRangeComparesTheRemainderFromTheCursor)
{
    const StringW text = W(u"-conf");
    // The text has 5 units. Cursor 5 leaves an empty remainder, which equals an empty or null
    // literal. Cursor 6 is past the end and never matches, not even the empty literal.
    const struct {
        u32 cursor;
        const char16_t* literal;
        bool equal;
    } cases[] = {
        {0, u"-conf", true},
        {1, u"conf", true},
        {1, u"con", false},
        {1, u"confx", false},
        {4, u"f", true},
        {5, u"", true},
        {5, nullptr, true},
        {4, u"", false},
        {4, nullptr, false},
        {6, u"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsEqualRange(text, c.cursor, c.literal), c.equal) << "cursor " << c.cursor;
}

TEST(Path, ExecutablePathNamesThisProgram)
{
    const StringW path = GetExecutablePath();
    ASSERT_FALSE(path.Empty());
    EXPECT_EQ(path[0], u'/');
    EXPECT_TRUE(FileExists(path));
    const StringW directory = GetModuleDirectory();
    EXPECT_EQ(Units(directory), Units(GetDirectory(path)));
    // Joining the two parts must restore the path exactly, so the split lost nothing but the
    // separator.
    EXPECT_EQ(Units(JoinPath(directory, GetFileName(path))), Units(path));
}

// Gives each test a fresh directory and removes it afterwards. Files have to be listed in
// created_, because rmdir refuses a directory that is not empty.
class PathFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/velmora-path-XXXXXX";
        // mkdtemp replaces the X characters in place, so it needs the string's own writable
        // buffer. directory_ is set only once this has worked.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        directory_ = pattern;
    }
    void TearDown() override
    {
        for (const std::string& file : created_)
            std::remove(file.c_str());
        rmdir(directory_.c_str());
    }
    StringW Wide(const std::string& utf8) const
    {
        return FromUtf8(utf8.data(), static_cast<u32>(utf8.size()));
    }

    std::string directory_;
    std::vector<std::string> created_;
};

TEST_F(PathFileTest, OpenFileUsesTheUtf8NameOnDisk)
{
    const std::string name = directory_ + "/\xE5\x8F\xB3\xE8\x85\x95.vmd"; // 右腕.vmd
    // Listed before the file exists, so that it is removed even when a later assertion ends the
    // test early.
    created_.push_back(name);
    const StringW path = JoinPath(Wide(directory_), W(u"\u53f3\u8155.vmd"));

    std::FILE* out = OpenFile(path, "wb");
    ASSERT_NE(out, nullptr);
    std::fputs("data", out);
    std::fclose(out);

    // Opened by its raw UTF-8 bytes, past the path functions, which shows the name OpenFile really
    // gave the file.
    std::FILE* in = std::fopen(name.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    char text[8] = {};
    // Asks for 8 bytes and must get 4. The rest of the array stays zero and terminates the text
    // for the comparison below.
    EXPECT_EQ(std::fread(text, 1, sizeof text, in), 4u);
    std::fclose(in);
    EXPECT_STREQ(text, "data");

    EXPECT_TRUE(FileExists(path));
    EXPECT_FALSE(FileExists(Wide(directory_)));             // a directory is not a file
    EXPECT_FALSE(FileExists(Wide(directory_ + "/missing")));
    EXPECT_EQ(OpenFile(Wide(directory_ + "/missing"), "rb"), nullptr);
    EXPECT_EQ(OpenFile(StringW(), "rb"), nullptr);
}

TEST_F(PathFileTest, NamesThatAreNotUtf8OpenByTheirOwnBytes)
{
    // A Shift-JIS name as an archive unpacked on Linux leaves it, and a
    // name derived from it the way the outputs are.
    const std::string name = directory_ + "/m\x83\x82.pmx";
    const std::string derived = directory_ + "/m\x83\x82.fbx";
    created_.push_back(name);
    created_.push_back(derived);
    std::FILE* f = std::fopen(name.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);

    // The bytes 0x83 0x82 are not valid UTF-8, yet the wide path has to carry them in a form that
    // OpenFile can turn back into the same bytes.
    const StringW path = PathFromNative(name.data(), static_cast<u32>(name.size()));
    EXPECT_TRUE(FileExists(path));
    std::FILE* in = OpenFile(path, "rb");
    EXPECT_NE(in, nullptr);
    if (in)
        std::fclose(in);

    // Changing the extension works on the wide path, and the bytes kept in it must survive that.
    // stat then looks for the derived name by its native bytes.
    StringW output = RemoveExtension(path);
    output.Append(u".fbx");
    std::FILE* out = OpenFile(output, "wb");
    ASSERT_NE(out, nullptr);
    std::fclose(out);
    struct stat info;
    EXPECT_EQ(stat(derived.c_str(), &info), 0);

    // What the user sees: the readable part, U+FFFD for each byte.
    EXPECT_EQ(std::string(ToUtf8(GetFileName(path)).CStr()), "m\xEF\xBF\xBD\xEF\xBF\xBD.pmx");
}

TEST_F(PathFileTest, PathsWithANulUnitOpenNothing)
{
    const std::string name = directory_ + "/a";
    created_.push_back(name);
    std::FILE* f = std::fopen(name.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);

    // Cut at the NUL, the path would name the existing file "a".
    const StringW path = JoinPath(Wide(directory_), W(std::u16string(u"a\0b", 3)));
    // The file "a" exists, so a null result here shows that the path was refused and not shortened
    // to a name that opens.
    EXPECT_EQ(OpenFile(path, "rb"), nullptr);
    EXPECT_FALSE(FileExists(path));
}

} // namespace
} // namespace VELMORA
