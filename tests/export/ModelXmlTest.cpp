/*
 * Checks the XML text that BuildModelXml makes from small models, without writing a file. Document
 * renders a model, ElementOf cuts out one element by its indentation and Has looks for pieces in
 * it, so the expectations depend on the exact line ends and indents. The tests cover which
 * elements appear for which bone flags and file types, how empty and out-of-range values are
 * written, and the name tables behind them.
 */
#include <gtest/gtest.h>

#include <string>

#include "SideFileModel.h"
#include "export/ModelXmlNames.h"
#include "export/WriteModelXml.h"

namespace VELMORA {
namespace {

std::string Document(const SideFileModel& m)
{
    const StringA text = BuildModelXml(*m.model, m.config);
    return std::string(text.CStr(), text.Length());
}

// The lines of the first element `open` ... its end tag at the same indent.
std::string ElementOf(const std::string& document, const std::string& openTag, size_t from = 0)
{
    // Returns the element from its opening tag up to, but without, its end tag. An absent tag
    // gives an empty text, so a check for an absent piece in the result would then pass by itself.
    const size_t start = document.find(openTag, from);
    if (start == std::string::npos)
        return std::string();
    // On the first line rfind finds no line break and returns npos; adding 1 wraps it to 0, the
    // start of the document.
    const size_t lineStart = document.rfind('\n', start) + 1;
    const std::string indent = document.substr(lineStart, start - lineStart);
    // Drops the angle brackets: "<Bone>" has six characters, and the four from position 1 are
    // "Bone".
    const std::string name = openTag.substr(1, openTag.size() - 2);
    // The end tag must follow a line break and the same indent, so a deeper element of the same
    // name doesn't end the search early.
    const size_t end = document.find("\r\n" + indent + "</" + name + ">", start);
    return document.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

bool Has(const std::string& text, const std::string& piece)
{
    return text.find(piece) != std::string::npos;
}

TEST(ModelXml, HumanTypesKindsAndTableMisses)
{
    struct Case {
        i32 humanType;
        const char* element;
    };
    // 0 writes no element at all. The body names end at 24, then come fifteen left and fifteen
    // right finger names, 25 to 39 and 40 to 54. Numbers outside the table, on either side, give
    // an element without text.
    const Case cases[] = {
        {0, nullptr},
        {1, "<humanType>Hips</humanType>"},
        {24, "<humanType>Jaw</humanType>"},
        {25, "<humanType>Left Thumb Proximal</humanType>"},
        {39, "<humanType>Left Little Distal</humanType>"},
        {40, "<humanType>Right Thumb Proximal</humanType>"},
        {54, "<humanType>Right Little Distal</humanType>"},
        {55, "<humanType />"},
        {-2, "<humanType />"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.humanType);
        SideFileModel m;
        MMDBone& bone = m.AddBone(u"b");
        bone.humanType = c.humanType;
        bone.handBoneType = 7; // outside its table
        const std::string doc = Document(m);
        if (c.element)
            EXPECT_TRUE(Has(doc, c.element)) << doc;
        else
            EXPECT_FALSE(Has(doc, "<humanType"));
        // An unknown hand type keeps its pair of tags, unlike the short form of an unknown
        // humanType. The body type, left at its default, writes nothing.
        EXPECT_TRUE(Has(doc, "<handBoneType></handBoneType>"));
        EXPECT_FALSE(Has(doc, "<bodyBoneType"));
    }
}

TEST(ModelXml, PmxBoneFlagsDecideTheOptionalElements)
{
    struct Case {
        u32 flags;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    // 0x0C1E has bit 0 clear, so the tail is an offset, and 0x400 and 0x800 bring the fixed and
    // local axes. 0x2301 has bit 0 set, so the tail is a bone number, and 0x300 and 0x2000 bring
    // the inherence fields and the external ID.
    const Case cases[] = {
        {0x0C1E,
         {"<destinationOrigin>", "<fixedAxis>", "<localAxisX>", "<localAxisZ>", "<isFixedAxis>1</isFixedAxis>",
          "<isRotate>1</isRotate>", "<destination>0</destination>"},
         {"<destinationBoneID>", "<inherenceParentBoneID>", "<inherenceWeight>", "<externalID>"}},
        {0x2301,
         {"<destinationBoneID>1</destinationBoneID>", "<inherenceParentBoneID>-1</inherenceParentBoneID>",
          "<inherenceWeight>", "<externalID>4294967295</externalID>"},
         {"<destinationOrigin>", "<fixedAxis>", "<localAxisX>"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        SideFileModel m;
        MMDBone& bone = m.AddBone(u"b", btVector3(1, 2, 1));
        MMDBone& tail = m.AddBone(u"tail");
        bone.flags = c.flags;
        // Set in both cases, so for 0x0C1E the flag alone must keep it out. The tail is the second
        // bone added, hence the ID 1.
        bone.destinationBone = &tail;
        bone.MakeAxes().fixedAxis = btVector3(0, 0, 1);
        // The number is written as unsigned 32 bits, so -1 reads 4294967295.
        bone.externalID = -1;
        const std::string element = ElementOf(Document(m), "<Bone>");
        for (const std::string& p : c.present)
            EXPECT_TRUE(Has(element, p)) << p << "\n" << element;
        for (const std::string& a : c.absent)
            EXPECT_FALSE(Has(element, a)) << a;
        // The origin goes back to the file's frame, the axes as held.
        EXPECT_TRUE(Has(element, "<origin>\r\n                <x>1.000000</x>\r\n                <y>2.000000</y>\r\n"
                                 "                <z>-1.000000</z>"));
        // The fixed axis (0, 0, 1) keeps its z of 1, while the origin's z of 1 is written as -1.
        if (c.flags & 0x400) {
            EXPECT_TRUE(Has(ElementOf(element, "<fixedAxis>"), "<z>1.000000</z>"));
        }
        EXPECT_FALSE(Has(element, "<boneType>"));
    }
}

TEST(ModelXml, PmdToonTexturesGeneratedBonesAndEmptyLists)
{
    SideFileModel m(1);
    for (const char16_t* name : {u"a.png", u"b.png", u"c.png"}) {
        auto texture = std::make_shared<MMDTexture>();
        texture->fileName = StringW(name);
        m.model->textures.PushBack(texture);
    }
    // Toon slots 0, 1 and 2; the last has no file name and so can't stand for a texture.
    for (const char16_t* name : {u"toon0.bmp", u"toon01.bmp", u""}) {
        auto texture = std::make_shared<MMDTexture>();
        texture->fileName = StringW(name);
        m.model->toonTextures.PushBack(texture);
    }
    MMDMaterial& toon1 = m.AddMaterial(u"m1");
    toon1.toonID = 1;
    toon1.toonTextureID = -1;
    MMDMaterial& emptyToon = m.AddMaterial(u"m2");
    emptyToon.toonID = 2;
    emptyToon.toonTextureID = -1;
    auto thumb = std::make_shared<MMDBone>(m.model.get());
    thumb->handBoneType = 2;
    thumb->humanType = 25;
    m.model->leftThumb0MBone = thumb;
    auto ik = std::make_shared<MMDIK>(m.model.get());
    m.model->iks.PushBack(ik);

    const std::string doc = Document(m);
    // The document opens with the three-byte UTF-8 mark and ends with a line break; 13 is the
    // eleven characters of the end tag plus CR and LF.
    EXPECT_EQ(doc.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_EQ(doc.substr(doc.size() - 13), "</MMDModel>\r\n");
    // Three textures, then the three toon entries.
    EXPECT_EQ(ElementOf(doc, "<textureList>").find("<fileName>toon01.bmp</fileName>") != std::string::npos, true);
    // Toon slot 1 is numbered behind the three ordinary textures: 3 + 1 = 4.
    EXPECT_TRUE(Has(ElementOf(doc, "<Material>"), "<toonTextureID>4</toonTextureID>"));
    // A toon slot without a file keeps the material's own number.
    EXPECT_TRUE(Has(ElementOf(doc, "<Material>", doc.rfind("<Material>", doc.find("<nameJp>m2"))), "<toonTextureID>-1</toonTextureID>"));
    // The model has no bones of its own, so the first Bone element is the generated thumb base.
    const std::string bone = ElementOf(doc, "<Bone>");
    // 134217728 is 0x08000000, the same mark that the binary bone record of a left thumb base
    // carries in a PMD model.
    EXPECT_TRUE(Has(bone, "<additionalFlags>134217728</additionalFlags>"));
    EXPECT_TRUE(Has(bone, "<handBoneType>Finger1</handBoneType>"));
    EXPECT_TRUE(Has(bone, "<humanType>Left Thumb Proximal</humanType>"));
    EXPECT_TRUE(Has(bone, "<boneType>Rotate</boneType>"));
    EXPECT_FALSE(Has(bone, "<origin>"));
    EXPECT_FALSE(Has(bone, "<isLimitAngleX>"));
    // Lists without entries use the short form, whereas an empty text, such as the English model
    // name below, keeps both tags.
    EXPECT_TRUE(Has(doc, "            <ikLinkList />\r\n"));
    EXPECT_TRUE(Has(doc, "    <jointList />\r\n"));
    EXPECT_TRUE(Has(doc, "<modelNameEn></modelNameEn>"));

    // The same material in a PMX model writes its own number.
    m.model->fileType = 2;
    EXPECT_TRUE(Has(ElementOf(Document(m), "<Material>"), "<toonTextureID>-1</toonTextureID>"));
}

TEST(ModelXml, NameTablesGiveEmptyTextOutsideTheirRange)
{
    // The checks sit at the table edges: bone type 9 is still named and 10 is not, and for morph
    // types the same holds for 8 and 9. A negative number must also give an empty text and not
    // read in front of the table.
    EXPECT_EQ(std::string(GetFileTypeName(2).CStr()), "PMX");
    EXPECT_EQ(std::string(GetFileTypeName(0).CStr()), "");
    EXPECT_EQ(std::string(GetMorphTypeName(8).CStr()), "Material");
    EXPECT_EQ(std::string(GetMorphTypeName(9).CStr()), "");
    EXPECT_EQ(std::string(GetRigidBodyShapeName(3).CStr()), "");
    EXPECT_EQ(std::string(GetBoneTypeName(9).CStr()), "FollowRotate");
    EXPECT_EQ(std::string(GetBoneTypeName(10).CStr()), "");
    EXPECT_EQ(std::string(GetSphereModeName(3).CStr()), "SubTexture");
    EXPECT_EQ(std::string(GetLegBoneTypeName(-1).CStr()), "");
    EXPECT_EQ(std::string(GetHumanBoneName(12)), "LeftShoulder");
}

} // namespace
} // namespace VELMORA
