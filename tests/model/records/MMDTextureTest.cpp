/*
 * Checks how a texture record gets its image type and sphere flags, which file names may be
 * opened, and how a store shares records. A type comes from the name's extension, or for sph and
 * spa from the first bytes of the file, so the sphere tests write a file before they call Set. The
 * opening tests build a real folder tree with links and a pipe and compare both the returned
 * handle and the log. The store tests read toon and PMX tables from bytes built in memory and
 * check that equal names end up as one record.
 */
#include "model/records/MMDTexture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/TextConvert.h"
#include "model/records/TextureFile.h"
#include "model/records/TextureStore.h"
#include "model/ImageHeads.h"
#include "support/ScratchFolder.h"
#include "support/ByteWriter.h"
#include "support/LogCapture.h"

namespace VELMORA {
namespace {

StringW W(const std::u16string& text) { return StringW(text.c_str()); }

// Copies by length rather than up to a zero, so a stray zero inside the text would make a
// comparison fail instead of being hidden.
std::string Narrow(const StringA& text) { return std::string(text.CStr(), text.Length()); }

bool AnyLineHas(const LogCapture& log, const std::string& piece)
{
    for (const std::string& line : log.lines)
        if (line.find(piece) != std::string::npos)
            return true;
    return false;
}

// An 18-byte TGA header: image type, bits per pixel, descriptor.
std::vector<unsigned char> Tga(u8 imageType, u8 bits, u8 descriptor, u8 colourMap = 0, u8 idLength = 0)
{
    // Everything not set below stays zero, width and height included, so the heads accepted as
    // "tga" show that the image size plays no part in the decision.
    std::vector<unsigned char> b(18, 0);
    b[0] = idLength;
    b[1] = colourMap;
    b[2] = imageType;
    b[16] = bits;
    b[17] = descriptor;
    return b;
}

// ---- Type by extension (no file is opened) ----

struct ExtensionCase {
    std::u16string name;
    const char* type;
    u8 isSphere;
    u8 isSphereAdd;
};

class TextureExtension : public ::testing::TestWithParam<ExtensionCase> {};

TEST_P(TextureExtension, DecidesTypeAndSphereFlags)
{
    const ExtensionCase& c = GetParam();
    ScratchFolder folder; // empty: sphere maps find no file to sniff
    LogCapture log;
    MMDTexture texture;
    texture.Set(folder.Wide(), W(c.name));
    EXPECT_EQ(Narrow(texture.imageType), c.type);
    EXPECT_EQ(texture.isSphere, c.isSphere);
    EXPECT_EQ(texture.isSphereAdd, c.isSphereAdd);
    EXPECT_TRUE(texture.fileName == W(c.name));
    EXPECT_TRUE(texture.folder == folder.Wide());
}

// The extension is matched without regard to case and only in the last path part: "tex.png\file"
// has none, because the backslash counts as a separator. "jpeg" and "dds" are not among the known
// extensions and leave the type empty. The two sphere names set their flags although no such file
// exists; spa sets both flags, sph only the first.
INSTANTIATE_TEST_SUITE_P(Names, TextureExtension,
                         ::testing::Values(ExtensionCase{u"a.bmp", "bmp", 0, 0}, ExtensionCase{u"A.PNG", "png", 0, 0},
                                           ExtensionCase{u"x.Tga", "tga", 0, 0}, ExtensionCase{u"x.jpg", "jpg", 0, 0},
                                           ExtensionCase{u"x.jpeg", "", 0, 0}, ExtensionCase{u"noext", "", 0, 0},
                                           ExtensionCase{u"tex.png\\file", "", 0, 0},
                                           ExtensionCase{u"a.b.dds", "", 0, 0},
                                           ExtensionCase{u"missing.sph", "", 1, 0},
                                           ExtensionCase{u"missing.SPA", "", 1, 1}));

TEST(MMDTexture, SetClearsWhatAnEarlierSetDecided)
{
    ScratchFolder folder;
    LogCapture log;
    MMDTexture texture;
    // The spa name raises both flags and SetType fills in a type. The dds name that follows
    // decides nothing by itself, so whatever the first round left behind would still show if Set
    // did not clear it.
    texture.Set(folder.Wide(), W(u"x.spa"));
    texture.SetType("png");
    texture.Set(folder.Wide(), W(u"y.dds"));
    EXPECT_EQ(Narrow(texture.imageType), "");
    EXPECT_EQ(texture.isSphere, 0);
    EXPECT_EQ(texture.isSphereAdd, 0);
}

// ---- Type by first bytes ----

struct SniffCase {
    const char* label;
    std::vector<unsigned char> head;
    const char* type; // null: not recognised
};

class SniffImage : public ::testing::TestWithParam<SniffCase> {};

TEST_P(SniffImage, ByFirstBytes)
{
    const SniffCase& c = GetParam();
    std::vector<unsigned char> head = c.head;
    // SniffImageType gets a bare pointer and no length, so each head is brought to the full 18
    // bytes of a TGA header; short ones are padded with zeros.
    head.resize(18, 0);
    const char* type = SniffImageType(head.data());
    // EXPECT_STREQ accepts null on both sides and treats null and "" as different, so "not
    // recognised" has to be a null pointer.
    EXPECT_STREQ(type, c.type) << c.label;
}

// TGA has no signature at its start, so the header fields must agree with each other: types 2 and
// 10 pass with the colour depths 16, 24 or 32 shown here, types 3 and 11 with 8, and a colour map
// or descriptor bit 0x10 rules the head out. Descriptor 0x28 passes because it holds 0x20 and 0x08
// but not 0x10. An id length of 'B' looks like the start of a BMP, but the next byte is 0 and not
// 'M', so the TGA rules must still get their turn.
INSTANTIATE_TEST_SUITE_P(
    Heads, SniffImage,
    ::testing::Values(SniffCase{"bmp", {'B', 'M', 0x36, 0x10}, "bmp"}, SniffCase{"jpeg", JpegHead(), "jpg"},
                      SniffCase{"png", PngHead(), "png"}, SniffCase{"png, one byte off", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0B}, nullptr},
                      SniffCase{"tga true colour 24", Tga(2, 24, 0), "tga"},
                      SniffCase{"tga rle 32, top-left", Tga(10, 32, 0x28), "tga"},
                      SniffCase{"tga 16", Tga(2, 16, 0), "tga"},
                      SniffCase{"tga grey 8", Tga(3, 8, 0), "tga"},
                      SniffCase{"tga rle grey 8", Tga(11, 8, 0), "tga"},
                      SniffCase{"tga with colour map", Tga(2, 24, 0, 1), nullptr},
                      SniffCase{"tga grey 24", Tga(3, 24, 0), nullptr},
                      SniffCase{"tga true colour 8", Tga(2, 8, 0), nullptr},
                      SniffCase{"tga colour-mapped image", Tga(1, 8, 0), nullptr},
                      SniffCase{"tga right-to-left origin", Tga(2, 24, 0x10), nullptr},
                      SniffCase{"tga top-right origin", Tga(2, 24, 0x30), nullptr},
                      SniffCase{"tga id length of 'B'", Tga(2, 32, 0x08, 0, 'B'), "tga"},
                      SniffCase{"'B' then not 'M'", {'B', 'A'}, nullptr},
                      SniffCase{"zeros", {}, nullptr}));

struct SphereFileCase {
    const char* label;
    std::string fileName;
    std::vector<unsigned char> bytes;
    const char* type;
    u8 isSphereAdd;
};

class SphereFile : public ::testing::TestWithParam<SphereFileCase> {};

// Sphere maps may be any image format under their own extension: the type
// comes from the file.
TEST_P(SphereFile, TypeFromContent)
{
    const SphereFileCase& c = GetParam();
    ScratchFolder folder;
    // The file has to exist before Set runs, because Set itself opens it to find the type.
    folder.Write(c.fileName, c.bytes);
    LogCapture log;
    MMDTexture texture;
    const StringW name = FromUtf8(c.fileName.c_str(), static_cast<u32>(c.fileName.size()));
    texture.Set(folder.Wide(), name);
    EXPECT_EQ(Narrow(texture.imageType), c.type) << c.label;
    EXPECT_EQ(texture.isSphere, 1) << c.label;
    EXPECT_EQ(texture.isSphereAdd, c.isSphereAdd) << c.label;
}

// The flags follow the extension and the type follows the bytes, so a file of unknown content is
// still a sphere map with an empty type. The 17-byte case begins like a JPEG but is one byte short
// of a full 18-byte head, and that alone leaves it without a type.
INSTANTIATE_TEST_SUITE_P(Files, SphereFile,
                         ::testing::Values(SphereFileCase{"jpeg sph", "s.sph", JpegHead(), "jpg", 0},
                                           SphereFileCase{"png spa", "s.spa", PngHead(), "png", 1},
                                           SphereFileCase{"bmp sph", "s.sph", {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "bmp", 0},
                                           SphereFileCase{"tga spa", "s.spa", Tga(2, 32, 0), "tga", 1},
                                           SphereFileCase{"17 bytes", "s.sph", {0xFF, 0xD8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "", 0},
                                           SphereFileCase{"unknown bytes", "s.spa", std::vector<unsigned char>(64, 7), "", 1}));

TEST(MMDTexture, SphereInSubfolderNamedWithBackslash)
{
    ScratchFolder folder;
    folder.Write("sub/s.sph", JpegHead());
    MMDTexture texture;
    // The file was written as sub/s.sph, so it is found only if the backslash is turned into a
    // slash for opening, while the stored name keeps the backslash.
    texture.Set(folder.Wide(), W(u"sub\\s.sph"));
    EXPECT_EQ(Narrow(texture.imageType), "jpg");
    EXPECT_TRUE(texture.fileName == W(u"sub\\s.sph")); // kept as the model wrote it
}

TEST(MMDTexture, MissingSphereMapIsLoggedNotFatal)
{
    ScratchFolder folder;
    LogCapture log;
    MMDTexture texture;
    texture.Set(folder.Wide(), W(u"none.sph"));
    EXPECT_EQ(Narrow(texture.imageType), "");
    // The flag comes from the name alone, so it stays set when the file is missing and only the
    // type is left empty.
    EXPECT_EQ(texture.isSphere, 1);
    EXPECT_TRUE(AnyLineHas(log, "Texture file not found. none.sph"));
}

// ---- Which names may be opened ----

// The model folder holds tex.png, sub/tex.png, ..foo.png, a directory
// named dir.png, a FIFO, and links to a file inside and to one outside.
class TexturePathSafety : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(model.Ok());
        ASSERT_TRUE(outside.Ok());
        model.Write("tex.png", {'t', 'o', 'p'});
        model.Write("sub/tex.png", {'s', 'u', 'b'});
        model.Write("..foo.png", {'d', 'o', 't'});
        std::filesystem::create_directory(model.Path("dir.png"));
        outside.Write("secret.png", {'o', 'u', 't'});
        std::filesystem::create_symlink(outside.Path("secret.png"), model.Path("link_out.png"));
        // A path through this link has no ".." and does not start at the root, so its text looks
        // harmless; only resolving the links shows that it ends in the other folder.
        std::filesystem::create_directory_symlink(outside.Root(), model.Path("linkdir"));
        // The target is relative and is resolved from the folder that holds the link, so this link
        // stays inside the model tree.
        std::filesystem::create_symlink("sub/tex.png", model.Path("link_in.png"));
        // Opening a FIFO for reading normally waits until a writer appears. An open without a
        // guard against that would hang the test here instead of failing it.
        ASSERT_EQ(mkfifo((model.Path("pipe.sph")).c_str(), 0600), 0);
    }

    ScratchFolder model;
    ScratchFolder outside;
};

struct PathCase {
    std::u16string name;
    const char* content; // null: refused
    const char* logged;  // a piece of the log line, or null for none
};

TEST_F(TexturePathSafety, OpensOnlyRegularFilesInsideTheFolderTree)
{
    // A ".." part is refused wherever it stands, even in "sub\..\tex.png", which would end up
    // inside the folder again, while "..foo.png" is an ordinary name that merely begins with dots.
    // Absolute names are refused in both slash styles and with a drive letter, and the empty name
    // is refused with the same message. Directories and pipes get a different message from missing
    // files, so the log tells the three reasons apart.
    const PathCase cases[] = {
        {u"tex.png", "top", nullptr},
        {u"sub\\tex.png", "sub", nullptr},
        {u"sub/tex.png", "sub", nullptr},
        {u"./sub\\tex.png", "sub", nullptr},
        {u"..foo.png", "dot", nullptr},
        {u"link_in.png", "sub", nullptr},
        {u"../x.png", nullptr, "leaves the model folder"},
        {u"sub\\..\\tex.png", nullptr, "leaves the model folder"},
        {u"sub/..", nullptr, "leaves the model folder"},
        {u"/etc/passwd", nullptr, "leaves the model folder"},
        {u"\\etc\\passwd", nullptr, "leaves the model folder"},
        {u"C:\\Windows\\win.ini", nullptr, "leaves the model folder"},
        {u"link_out.png", nullptr, "leaves the model folder"},
        {u"linkdir/secret.png", nullptr, "leaves the model folder"},
        {u"dir.png", nullptr, "not a readable file"},
        {u"pipe.sph", nullptr, "not a readable file"},
        {u"missing.png", nullptr, "not found"},
        {u"", nullptr, "leaves the model folder"},
    };
    for (const PathCase& c : cases) {
        const std::string label = Narrow(ToUtf8(W(c.name)));
        // A fresh capture for each case, so that the count of one line below belongs to this name
        // only.
        LogCapture log;
        std::FILE* file = OpenTextureFile(model.Wide(), W(c.name));
        if (!c.content) {
            EXPECT_EQ(file, nullptr) << label;
            if (file)
                std::fclose(file);
        } else {
            // This stops the test at once, since reading from a null file would crash it.
            ASSERT_NE(file, nullptr) << label;
            // The files hold three bytes. Asking for eight and getting three shows that reading
            // began at the first byte and reached the end, and the zeros left in the buffer
            // terminate the text.
            char buffer[8] = {};
            EXPECT_EQ(std::fread(buffer, 1, sizeof(buffer), file), 3u) << label;
            std::fclose(file);
            EXPECT_EQ(std::string(buffer), c.content) << label;
        }
        if (c.logged) {
            ASSERT_EQ(log.lines.size(), 1u) << label;
            EXPECT_NE(log.lines[0].find(c.logged), std::string::npos) << label << ": " << log.lines[0];
        } else {
            EXPECT_TRUE(log.lines.empty()) << label;
        }
    }
}

TEST_F(TexturePathSafety, FolderGivenThroughALinkStillWorks)
{
    // The file resolves to a path below the model's real root, not below model_link. The folder
    // therefore has to be resolved too before the two are compared, or each texture of a model
    // opened through a link would be refused.
    std::filesystem::create_directory_symlink(model.Root(), outside.Path("model_link"));
    const std::string viaLink = outside.Path("model_link");
    std::FILE* file = OpenTextureFile(FromUtf8(viaLink.c_str(), static_cast<u32>(viaLink.size())), W(u"sub\\tex.png"));
    ASSERT_NE(file, nullptr);
    std::fclose(file);
}

TEST(TextureNativeName, TurnsBackslashesIntoSlashes)
{
    EXPECT_TRUE(TextureNativeName(W(u"a\\b\\c.png")) == W(u"a/b/c.png"));
    EXPECT_TRUE(TextureNativeName(W(u"a/b.png")) == W(u"a/b.png"));
}

// ---- The store ----

TEST(TextureStore, FindOrAddSharesEntriesByExactName)
{
    TextureStore store;
    const StringW folderA = W(u"/models/a");
    const auto first = FindOrAddTexture(store, folderA, W(u"tex.png"));
    const auto again = FindOrAddTexture(store, W(u"/elsewhere"), W(u"tex.png"));
    const auto upper = FindOrAddTexture(store, folderA, W(u"TEX.png"));
    EXPECT_EQ(first, again); // the folder plays no part
    EXPECT_NE(first, upper); // names are case-sensitive
    ASSERT_EQ(store.Count(), 2u);
    EXPECT_TRUE(again->folder == folderA); // made once, by the first call
    // Positions follow the order of adding: the shared tex.png holds 0, so TEX.png gets 1. Null
    // and a texture that was not added both give -1.
    EXPECT_EQ(store.PositionOf(upper.get()), 1);
    EXPECT_EQ(store.PositionOf(nullptr), -1);
    MMDTexture stranger;
    EXPECT_EQ(store.PositionOf(&stranger), -1);
}

TEST(TextureStore, SharedToonNames)
{
    // Number 0 is written without padding, while 1 to 9 get a leading zero and 10 fills both
    // digits.
    const std::pair<u32, std::u16string> names[] = {
        {0, u"toon0.bmp"}, {1, u"toon01.bmp"}, {9, u"toon09.bmp"}, {10, u"toon10.bmp"}};
    for (const auto& [t, name] : names)
        EXPECT_TRUE(SharedToonName(t) == W(name)) << t;
}

TEST(TextureStore, SharedToonsReuseEntriesAlreadyInTheStore)
{
    TextureStore store;
    // Added before the shared toons, so the lookup by name must find this record and place it in
    // slot 1 instead of making a second one.
    const auto own = store.AddFileTexture(W(u"f"), W(u"toon01.bmp"));
    store.AddFileTexture(W(u"f"), W(u"a.png"));
    Array<std::shared_ptr<MMDTexture>> toons;
    AddSharedToonTextures(store, W(u"f"), toons);
    ASSERT_EQ(toons.Count(), kSharedToonCount);
    EXPECT_EQ(toons[1], own);
    EXPECT_EQ(store.Count(), 12u); // a.png, toon01.bmp and ten new toons
    for (u32 t = 0; t < kSharedToonCount; ++t) {
        EXPECT_TRUE(toons[t]->fileName == SharedToonName(t)) << t;
        EXPECT_EQ(Narrow(toons[t]->imageType), "bmp") << t;
    }
}

TEST(TextureStore, PmdToonListTakesNamesUpToTheirFirstZero)
{
    ByteWriter block;
    // Name i of the block becomes toon i + 1, because slot 0 is filled with toon0.bmp, which the
    // block does not contain. Ten names thus give eleven toons, and the special names at i = 2 and
    // i = 3 are checked at slots 3 and 4.
    for (u32 i = 0; i < kPmdToonNameCount; ++i) {
        char name[16];
        std::snprintf(name, sizeof(name), "toon%02u.bmp", i + 1);
        std::string field(name);
        if (i == 2) // junk after the terminator is ignored
            field = std::string("own.bmp\0junk", 12);
        // The second byte equals an ASCII backslash. The name must be decoded to UTF-16 before
        // anything looks for separators, or this character would be split in two.
        if (i == 3) // Shift-JIS: 0x83 0x5C is a katakana, not a separator
            field = "\x83\x5C.bmp";
        block.Fixed(field, kPmdToonNameSize);
    }
    TextureStore store;
    Array<std::shared_ptr<MMDTexture>> toons;
    AddPmdToonTextures(store, W(u"f"), block.bytes.data(), toons);
    ASSERT_EQ(toons.Count(), 11u);
    EXPECT_TRUE(toons[0]->fileName == W(u"toon0.bmp"));
    EXPECT_TRUE(toons[1]->fileName == W(u"toon01.bmp"));
    EXPECT_TRUE(toons[3]->fileName == W(u"own.bmp"));
    EXPECT_TRUE(toons[4]->fileName == W(u"\u30BD.bmp"));
    EXPECT_TRUE(toons[10]->fileName == W(u"toon10.bmp"));
}

TEST(TextureStore, PmxTableKeepsFilePositionsWhenNamesRepeat)
{
    ByteWriter w;
    // The 1 selects the text encoding, UTF-8 in PMX, and has to match the 1 passed to
    // ReadPmxTextureTable.
    for (const std::u16string name : {u"a.png", u"b.png", u"a.png", u"c.png"})
        w.Text(name, 1);
    ByteStream stream = w.Stream();
    TextureStore store;
    LogCapture log;
    ASSERT_TRUE(ReadPmxTextureTable(store, W(u"f"), stream, 1, 4));
    EXPECT_EQ(stream.position, stream.Size());
    // The table keeps one slot per name in the file, the store one record per distinct name. c.png
    // is slot 3 of the table but the third record of the store, so an index read from the file
    // must go through FileTexture and not be used as a store position.
    ASSERT_EQ(store.fileTable.Count(), 4u);
    ASSERT_EQ(store.Count(), 3u);
    EXPECT_EQ(store.FileTexture(2), store.FileTexture(0));
    EXPECT_TRUE(store.FileTexture(3)->fileName == W(u"c.png"));
    // An index past the end or below zero gives null, so callers can pass on an index from the
    // file and test the result.
    EXPECT_EQ(store.FileTexture(4), nullptr);
    EXPECT_EQ(store.FileTexture(-1), nullptr);
    EXPECT_TRUE(log.Contains("    b.png"));
}

TEST(TextureStore, PmxTableRefusesACountThatCannotFit)
{
    ByteWriter w;
    w.Text(u"a.png", 0);
    // In UTF-16 the one name takes 4 bytes of length and 10 of text, 14 in all. Each entry needs
    // at least its 4-byte length, so 14 bytes can hold three entries at most and 4 is the smallest
    // count that cannot fit. The check must come before any memory is reserved, or the first count
    // would ask for a huge table.
    for (u32 count : {0xFFFFFFFFu, 4u}) {
        ByteStream stream = w.Stream();
        TextureStore store;
        LogCapture log;
        EXPECT_FALSE(ReadPmxTextureTable(store, W(u"f"), stream, 0, count)) << count;
        EXPECT_EQ(store.fileTable.Capacity(), 0u) << count; // nothing reserved
        EXPECT_EQ(log.lines.size(), 1u) << count;
    }
}

TEST(TextureStore, PmxTableCutShortFails)
{
    ByteWriter w;
    // The count of 2 is plausible for these 22 bytes, so reading starts. The second entry then
    // claims 40 bytes where only 4 are left, which fails the call, and the first entry stays in
    // the table.
    w.Text(u"a.png", 0).U32(40).U32(0);
    ByteStream stream = w.Stream();
    TextureStore store;
    LogCapture log;
    EXPECT_FALSE(ReadPmxTextureTable(store, W(u"f"), stream, 0, 2));
    EXPECT_EQ(store.fileTable.Count(), 1u);
}

} // namespace
} // namespace VELMORA
