#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <elf.h>
#include <link.h>

#include "app/LibrarySearch.h"
#include "app/LoaderConfiguration.h"
#include "app/Mecab.h"
#include "support/LogCapture.h"
#include "support/ScratchFolder.h"

namespace VELMORA {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// A folder standing in for /etc and the library folders it names, removed
// with everything in it. In every text, '@' stands for the folder's path.
class Tree {
public:
    Tree() : scratch_(std::in_place), root_(scratch_->Root()) {}
    // At a fixed place, emptied first.
    explicit Tree(const fs::path& root) : root_(root.string())
    {
        std::error_code failed;
        fs::remove_all(root, failed);
        if (!fs::create_directories(root, failed))
            root_.clear();
    }
    ~Tree()
    {
        std::error_code ignored;
        if (!scratch_ && !root_.empty())
            fs::remove_all(root_, ignored);
    }
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;

    bool Ok() const { return !root_.empty(); }
    std::string Path(const std::string& name) const { return root_ + "/" + name; }
    std::string Expand(const std::string& text) const
    {
        std::string out;
        for (const char c : text)
            out += c == '@' ? root_ : std::string(1, c);
        return out;
    }
    std::vector<std::string> Expand(const std::vector<std::string>& texts) const
    {
        std::vector<std::string> out;
        for (const std::string& text : texts)
            out.push_back(Expand(text));
        return out;
    }
    // Writes `bytes` (expanded when `expand`) at a path relative to the root.
    void Write(const std::string& name, const std::string& bytes, bool expand = true) const
    {
        const std::string path = Path(name);
        fs::create_directories(fs::path(path).parent_path());
        WriteBytes(path, expand ? Expand(bytes) : bytes);
    }

private:
    std::optional<ScratchFolder> scratch_;
    std::string root_;
};

const std::string& IntactLibrary()
{
    static const std::string bytes = ReadBytes(VELMORA_MECAB_TABLE_LIBRARY);
    return bytes;
}

// Cut after the ELF header: the program headers are gone.
std::string DamagedLibrary()
{
    return IntactLibrary().substr(0, sizeof(ElfW(Ehdr)));
}

std::string DamagedLine(const std::string& path)
{
    return "MecabInitialize: " + path + " is damaged (program headers lie beyond the end of the file); not used.";
}

using Files = std::vector<std::pair<std::string, std::string>>; // relative path, text

// Three digits, so that glob's order is the numbers' order.
std::string Number(unsigned i)
{
    char digits[16];
    std::snprintf(digits, sizeof digits, "%03u", i);
    return digits;
}

// "@/000", "@/001" and on: the folders the files below list.
std::vector<std::string> NumberedFolders(unsigned count)
{
    std::vector<std::string> folders;
    for (unsigned i = 0; i < count; ++i)
        folders.push_back("@/" + Number(i));
    return folders;
}

// `length` files from etc/ld.so.conf on, each listing its folder and
// including the next: each one level deeper.
Files IncludeChain(unsigned length)
{
    Files files;
    for (unsigned i = 0; i < length; ++i)
        files.emplace_back(i == 0 ? "etc/ld.so.conf" : "etc/" + Number(i) + ".conf",
                           "@/" + Number(i) + "\ninclude " + Number(i + 1) + ".conf\n");
    return files;
}

// etc/ld.so.conf including `count` files of one folder with one pattern.
Files IncludedFolderOf(unsigned count)
{
    Files files{{"etc/ld.so.conf", "include d/*.conf\n"}};
    for (unsigned i = 0; i < count; ++i)
        files.emplace_back("etc/d/" + Number(i) + ".conf", "@/" + Number(i) + "\n");
    return files;
}

// etc/ld.so.conf with `misses` include lines that match nothing, then two
// that match a file each.
Files IncludesAfterMisses(unsigned misses)
{
    std::string text;
    for (unsigned i = 0; i < misses; ++i)
        text += "include none.conf\n";
    return {{"etc/ld.so.conf", text + "include a.conf\ninclude b.conf\n"}, {"etc/a.conf", "@/a\n"},
            {"etc/b.conf", "@/b\n"}};
}

TEST(LibrarySearch, TheConfigurationIsReadAsLdconfigReadsIt)
{
    const std::string large(2 << 20, '\n');
    const struct {
        const char* what;
        Files files;
        std::vector<std::string> folders;
    } cases[] = {
        {"lines, comments and blanks",
         {{"etc/ld.so.conf", "# the system's\n\n  @/a  \n@/b/ # trailing words\r\n@/c=libc6\nrelative/lib\n"
                             "hwcap 0 tls\n\t@/d"}},
         {"@/a", "@/b", "@/c", "@/d"}},
        {"includes are read in place, their matches in order, a relative pattern from the including file",
         {{"etc/ld.so.conf", "@/first\ninclude ld.so.conf.d/*.conf\n@/last\n"},
          {"etc/ld.so.conf.d/b.conf", "@/b\n"},
          {"etc/ld.so.conf.d/a.conf", "@/a1\n@/a2\n"},
          {"etc/ld.so.conf.d/c.txt", "@/not-matched\n"}},
         {"@/first", "@/a1", "@/a2", "@/b", "@/last"}},
        {"several patterns on one include line, one of them absolute",
         {{"etc/ld.so.conf", "include\t@/etc/x.conf y.conf  missing/*.conf\n"},
          {"etc/x.conf", "@/x\n"},
          {"etc/y.conf", "@/y\n"}},
         {"@/x", "@/y"}},
        {"a NUL ends its line as ldconfig's C strings end there",
         {{"etc/ld.so.conf", "@/a\0@/hidden\n@/b\0\ninclude x.conf\0 y.conf\n@/c\n"s},
          {"etc/x.conf", "@/x\n"},
          {"etc/y.conf", "@/y\n"}},
         {"@/a", "@/b", "@/x", "@/c"}},
        {"a file that includes itself through another ends there",
         {{"etc/ld.so.conf", "@/top\ninclude loop.conf\n@/after\n"},
          {"etc/loop.conf", "@/loop\ninclude ld.so.conf\n"}},
         {"@/top", "@/loop", "@/after"}},
        {"a file too large for a configuration is not read",
         {{"etc/ld.so.conf", "@/kept\ninclude big.conf\n"}, {"etc/big.conf", "@/lost\n" + large}},
         {"@/kept"}},
        {"an include of a folder or of nothing adds nothing",
         {{"etc/ld.so.conf", "include ld.so.conf.d\ninclude none.conf\n@/a\n"}, {"etc/ld.so.conf.d/x.conf", "@/x\n"}},
         {"@/a"}},
        {"no configuration", {}, {}},
        // Limits that end a chain of includes however the files are laid
        // out: 16 levels below the configuration, 256 files read, 256
        // include patterns expanded.
        {"an include chain is read 16 levels down", IncludeChain(18), NumberedFolders(17)},
        {"the configuration and 255 included files are read", IncludedFolderOf(257), NumberedFolders(255)},
        {"the 256th include pattern is expanded, no later one", IncludesAfterMisses(255), {"@/a"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Tree tree;
        ASSERT_TRUE(tree.Ok());
        for (const auto& [name, text] : c.files)
            tree.Write(name, text);
        EXPECT_EQ(ConfiguredLibraryFolders(tree.Path("etc/ld.so.conf")), tree.Expand(c.folders));
    }
}

// The configured folders take the place of the loader's cache: after the run
// paths and LD_LIBRARY_PATH, before the loader's built-in folders.
TEST(LibrarySearch, ConfiguredFoldersComeBeforeTheSystemFolders)
{
    const Tree tree;
    ASSERT_TRUE(tree.Ok());
    tree.Write("etc/ld.so.conf", "@/conf1\n@/conf2\n");
    const struct {
        std::vector<std::string> loader;
        std::vector<std::string> folders;
    } cases[] = {
        {{"/opt/run", "/home/u/lib", "/lib/x86_64-linux-gnu", "/usr/lib/x86_64-linux-gnu", "/lib", "/usr/lib"},
         {"/opt/run", "/home/u/lib", "@/conf1", "@/conf2", "/lib/x86_64-linux-gnu", "/usr/lib/x86_64-linux-gnu", "/lib",
          "/usr/lib"}},
        {{"/lib64", "/usr/lib64"}, {"@/conf1", "@/conf2", "/lib64", "/usr/lib64"}},
        // Folders that only begin like system ones are the user's.
        {{"/usr/libexec", "/usr/lib/mine", "/lib/aarch64-linux-gnu", "/usr/lib"},
         {"/usr/libexec", "/usr/lib/mine", "@/conf1", "@/conf2", "/lib/aarch64-linux-gnu", "/usr/lib"}},
        {{"/usr/lib", "/opt/after"}, {"/usr/lib", "/opt/after", "@/conf1", "@/conf2"}},
        {{}, {"@/conf1", "@/conf2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.loader.empty() ? std::string("empty") : c.loader.front());
        EXPECT_EQ(LibrarySearchFolders(c.loader, tree.Path("etc/ld.so.conf")), tree.Expand(c.folders));
    }
}

// A bare name is found in a folder only the configuration names, reached
// through an include; each file is checked before it is loaded, and checked
// once however many ways its folder is spelled.
TEST(LibrarySearch, ALibraryInAConfiguredFolderIsCheckedOnceAndLoaded)
{
    const struct {
        const char* what;
        const char* folders; // the included file's text
        std::vector<std::pair<std::string, bool>> libraries; // mecab.so placed at, intact
        std::vector<std::string> links;                      // folder symbolic links to "one"
        bool loaded;
        std::vector<std::string> damaged; // the files reported, in order
    } cases[] = {
        {"intact", "@/one\n", {{"one", true}}, {}, true, {}},
        {"damaged", "@/one\n", {{"one", false}}, {}, false, {"@/one/mecab.so"}},
        {"damaged, its folder spelled three ways and linked",
         "@/one\n@//one/\n@/two/../one\n@/link\n",
         {{"one", false}},
         {"link"},
         false,
         {"@/one/mecab.so"}},
        {"damaged, then intact",
         "@/one\n@/two\n@/one\n",
         {{"one", false}, {"two", true}},
         {},
         true,
         {"@/one/mecab.so"}},
        {"intact first stops the search", "@/two\n@/one\n", {{"one", false}, {"two", true}}, {}, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Tree tree;
        ASSERT_TRUE(tree.Ok());
        tree.Write("etc/ld.so.conf", "include ld.so.conf.d/*.conf\n");
        tree.Write("etc/ld.so.conf.d/velmora.conf", c.folders);
        fs::create_directories(tree.Path("two"));
        for (const auto& [folder, intact] : c.libraries)
            tree.Write(folder + "/mecab.so", intact ? IntactLibrary() : DamagedLibrary(), false);
        for (const std::string& link : c.links)
            fs::create_directory_symlink(tree.Path("one"), tree.Path(link));

        LogCapture log;
        EXPECT_EQ(MecabLoadFirst(MecabSearchPaths(tree.Path("etc/ld.so.conf"))), c.loaded);
        EXPECT_EQ(GetMecab().mecab_sparse != nullptr, c.loaded);
        std::vector<std::string> expected;
        for (const std::string& path : tree.Expand(c.damaged))
            expected.push_back(DamagedLine(path));
        EXPECT_EQ(log.lines, expected);
        MecabRelease();
    }
}

// Run in a process of its own, started with LD_LIBRARY_PATH naming `folder`:
// exits with the number of lines logged, or 100 when the library was loaded,
// or 99 when the loader did not take the variable.
[[noreturn]] void LoadWithTheFolderSearchedTwice(const std::string& folder, const std::string& configuration)
{
    const std::vector<std::string> loader = LoaderSearchFolders();
    if (loader.empty() || loader.front() != folder)
        std::_Exit(99);
    LogCapture log;
    if (MecabLoadFirst(MecabSearchPaths(configuration)))
        std::_Exit(100);
    for (const std::string& line : log.lines)
        std::fprintf(stderr, "%s\n", line.c_str());
    std::_Exit(static_cast<int>(log.lines.size()));
}

TEST(LibrarySearch, AFolderInLdLibraryPathAndTheConfigurationIsCheckedOnce)
{
    // Beside the test program and not made unique: the checking process runs
    // this body again up to the check and must find the same folder.
    const Tree tree(fs::read_symlink("/proc/self/exe").parent_path() / "library-search-twice");
    ASSERT_TRUE(tree.Ok());
    tree.Write("etc/ld.so.conf", "@/lib\n");
    tree.Write("lib/mecab.so", DamagedLibrary(), false);
    const std::string lib = tree.Path("lib");

    // The loader reads LD_LIBRARY_PATH when a process starts, so the check
    // runs in a fresh one, which inherits the variable.
    const char* previous = std::getenv("LD_LIBRARY_PATH");
    const std::optional<std::string> saved = previous ? std::optional<std::string>(previous) : std::nullopt;
    setenv("LD_LIBRARY_PATH", lib.c_str(), 1);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(LoadWithTheFolderSearchedTwice(lib, tree.Path("etc/ld.so.conf")), ::testing::ExitedWithCode(1),
                "mecab.so is damaged \\(program headers");
    if (saved)
        setenv("LD_LIBRARY_PATH", saved->c_str(), 1);
    else
        unsetenv("LD_LIBRARY_PATH");
}

} // namespace
} // namespace VELMORA
