#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <elf.h>
#include <link.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "app/LibraryFile.h"
#include "app/Mecab.h"
#include "support/LogCapture.h"
#include "support/PmxBuilder.h"
#include "support/ScratchFolder.h"

namespace VELMORA {
namespace {

namespace fs = std::filesystem;

// The table library and the places in it where a cut-short copy ends.
struct LibraryImage {
    LibraryImage() : bytes(ReadBytes(VELMORA_MECAB_TABLE_LIBRARY))
    {
        if (bytes.size() < sizeof header)
            return;
        std::memcpy(&header, bytes.data(), sizeof header);
        for (unsigned i = 0; i < header.e_phnum; ++i) {
            ElfW(Phdr) segment;
            std::memcpy(&segment, bytes.data() + header.e_phoff + i * sizeof segment, sizeof segment);
            if (segment.p_type == PT_LOAD)
                lastLoad = segment;
        }
    }

    std::string bytes;
    ElfW(Ehdr) header{};
    ElfW(Phdr) lastLoad{};
};

TEST(LibraryFile, AnIntactLibraryPassesAndLoads)
{
    ScratchFolder dir;
    ASSERT_TRUE(dir.Ok());
    const LibraryImage image;
    ASSERT_GT(image.bytes.size(), sizeof(ElfW(Ehdr)));
    const std::string copy = dir.Path("mecab.so");
    WriteBytes(copy, image.bytes);
    EXPECT_EQ(SharedObjectFault(copy.c_str()), "");
    LogCapture log;
    EXPECT_TRUE(MecabLoadFirst({copy}));
    EXPECT_NE(GetMecab().mecab_sparse, nullptr);
    EXPECT_TRUE(log.lines.empty());
    MecabRelease();
}

// A copy cut short anywhere: in its header, its program headers, a loadable
// segment or the section table at its end. Each is refused before the
// loader maps it, which would die of SIGBUS on the missing pages.
TEST(LibraryFile, TruncatedCopiesAreRefusedBeforeLoading)
{
    ScratchFolder dir;
    ASSERT_TRUE(dir.Ok());
    const LibraryImage image;
    ASSERT_GT(image.lastLoad.p_filesz, 0u);
    const size_t headers = image.header.e_phoff + image.header.e_phnum * sizeof(ElfW(Phdr));
    const struct {
        const char* where;
        size_t length;
        const char* fault;
    } cuts[] = {
        {"empty", 0, "too short for an ELF header"},
        {"in the identification", 8, "too short for an ELF header"},
        {"in the header", sizeof(ElfW(Ehdr)) - 1, "too short for an ELF header"},
        {"after the header", sizeof(ElfW(Ehdr)), "program headers lie beyond the end of the file"},
        {"in the program headers", headers - 1, "program headers lie beyond the end of the file"},
        {"after the program headers", headers, "a segment lies beyond the end of the file"},
        {"in the last loadable segment", image.lastLoad.p_offset + image.lastLoad.p_filesz / 2,
         "a segment lies beyond the end of the file"},
        {"one byte short", image.bytes.size() - 1, "section headers lie beyond the end of the file"},
    };
    for (const auto& cut : cuts) {
        SCOPED_TRACE(cut.where);
        ASSERT_LT(cut.length, image.bytes.size());
        const std::string copy = dir.Path("mecab.so");
        WriteBytes(copy, image.bytes.substr(0, cut.length));
        // Asserted first: a copy the check let through would take the test
        // process down in the loader.
        ASSERT_EQ(SharedObjectFault(copy.c_str()), cut.fault);
        LogCapture log;
        EXPECT_FALSE(MecabLoadFirst({copy}));
        EXPECT_EQ(GetMecab().handle, nullptr);
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_EQ(log.lines[0], "MecabInitialize: " + copy + " is damaged (" + cut.fault + "); not used.");
    }
}

// Files that are no library of this machine, whole or not.
TEST(LibraryFile, OtherFilesAreRefused)
{
    ScratchFolder dir;
    ASSERT_TRUE(dir.Ok());
    const LibraryImage image;
    const auto patched = [&image](size_t offset, const void* value, size_t size) {
        std::string bytes = image.bytes;
        bytes.replace(offset, size, static_cast<const char*>(value), size);
        return bytes;
    };
    const unsigned char otherClass = sizeof(void*) == 8 ? ELFCLASS32 : ELFCLASS64;
    const ElfW(Half) executable = ET_EXEC;
    const ElfW(Half) otherMachine = image.header.e_machine == EM_ARM ? EM_SPARC : EM_ARM;
    const struct {
        const char* what;
        std::string bytes;
        const char* fault;
    } files[] = {
        {"text", "this is not a library, just words long enough to fill an ELF header's sixty-four bytes.",
         "not an ELF file"},
        {"other class", patched(EI_CLASS, &otherClass, 1), sizeof(void*) == 8 ? "not a 64-bit ELF file"
                                                                                : "not a 32-bit ELF file"},
        {"executable", patched(offsetof(ElfW(Ehdr), e_type), &executable, sizeof executable), "not a shared object"},
        {"other machine", patched(offsetof(ElfW(Ehdr), e_machine), &otherMachine, sizeof otherMachine),
         "built for another machine"},
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.what);
        const std::string path = dir.Path("mecab.so");
        WriteBytes(path, file.bytes);
        ASSERT_EQ(SharedObjectFault(path.c_str()), file.fault);
        LogCapture log;
        EXPECT_FALSE(MecabLoadFirst({path}));
        EXPECT_EQ(log.lines.size(), 1u);
    }

    // Neither a folder nor a FIFO is opened (a FIFO would block the run).
    const std::string folder = dir.Path("folder.so");
    const std::string fifo = dir.Path("fifo.so");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {folder, fifo}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(SharedObjectFault(path.c_str()), "not a regular file");
        LogCapture log;
        EXPECT_FALSE(MecabLoadFirst({path}));
        EXPECT_EQ(log.lines.size(), 1u);
    }
    // A missing file is missing, not damaged: nothing is said.
    const LogCapture log;
    EXPECT_FALSE(MecabLoadFirst({dir.Path("absent.so")}));
    EXPECT_TRUE(log.lines.empty());
}

std::size_t Occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// Whole runs of the program, each in a process of its own: a damaged
// library beside the executable or in the loader's search folders is
// reported, once even when LD_LIBRARY_PATH names the executable's folder
// too, and the names are exported without it, exit code 0, the outputs as a
// run without any library writes them.
TEST(LibraryFile, ARunWithADamagedLibraryGoesOnWithoutIt)
{
    // In the build folder, beside the program: a temporary folder may not
    // allow running programs from it.
    ScratchFolder dir(fs::path(VELMORA_EXECUTABLE).parent_path());
    ASSERT_TRUE(dir.Ok());
    const LibraryImage image;
    const std::string model = dir.Path("model.pmx");
    ASSERT_TRUE(PmxBuilder::Small().WriteFile(model));
    const std::string damaged = image.bytes.substr(0, image.lastLoad.p_offset + image.lastLoad.p_filesz / 2);

    const struct {
        const char* label;
        const char* beside;  // what lies beside the executable as mecab.so, if anything
        const char* search;  // what lies as mecab.so in LD_LIBRARY_PATH, if anything
        const char* outcome; // the loader's line
        bool searchBeside;   // LD_LIBRARY_PATH names the executable's folder, not the library folder
    } runs[] = {
        {"none", nullptr, nullptr, "LoadLibraryW(mecab.dll) Failed.", false},
        {"damaged-beside", "damaged", nullptr, "LoadLibraryW(mecab.dll) Failed.", false},
        {"damaged-search", nullptr, "damaged", "LoadLibraryW(mecab.dll) Failed.", false},
        {"damaged-beside-intact-search", "damaged", "intact", "LoadLibraryW(mecab.dll) Succeeded.", false},
        {"damaged-beside-searched", "damaged", nullptr, "LoadLibraryW(mecab.dll) Failed.", true},
    };
    std::string reference;
    for (const auto& run : runs) {
        SCOPED_TRACE(run.label);
        const std::string folder = dir.Path(run.label);
        const std::string bin = folder + "/bin";
        const std::string lib = folder + "/lib";
        fs::create_directories(bin);
        fs::create_directories(lib);
        fs::create_directories(folder + "/out");
        fs::copy_file(VELMORA_EXECUTABLE, bin + "/velmora");
        fs::permissions(bin + "/velmora", fs::perms::owner_all);
        const auto place = [&](const char* kind, const std::string& where) {
            if (kind)
                WriteBytes(where + "/mecab.so", std::string(kind) == "damaged" ? damaged : image.bytes);
        };
        place(run.beside, bin);
        place(run.search, lib);

        const std::string log = folder + "/log.txt";
        const std::string search = run.searchBeside ? bin : lib;
        const std::string command = "cd '" + folder + "' && LD_LIBRARY_PATH='" + search + "' ./bin/velmora '" +
                                    model + "' -o '" + folder + "/out/model' > '" + log + "' 2>&1";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << ReadBytes(log);
        EXPECT_EQ(WEXITSTATUS(status), 0) << ReadBytes(log);
        const std::string text = ReadBytes(log);
        EXPECT_NE(text.find(run.outcome), std::string::npos) << text;
        for (const auto& [kind, where] : {std::pair{run.beside, bin}, std::pair{run.search, lib}}) {
            if (kind && std::string(kind) == "damaged") {
                EXPECT_EQ(Occurrences(text, "MecabInitialize: " + where + "/mecab.so is damaged (a segment lies "
                                                                          "beyond the end of the file); not used."),
                          1u)
                    << text;
            }
        }
        if (std::string(run.outcome).find("Failed") != std::string::npos) {
            const std::string xml = ReadBytes(folder + "/out/model.xml");
            EXPECT_FALSE(xml.empty());
            if (reference.empty())
                reference = xml;
            EXPECT_EQ(xml, reference);
        }
    }
}

} // namespace
} // namespace VELMORA
