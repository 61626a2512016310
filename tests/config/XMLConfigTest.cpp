/*
 * Pins down how XMLConfig reads, merges and prints a configuration. The fixture tests go through
 * real files and cover Load's result, the recorded file name and the warnings, while the plain
 * tests hand text to ParseText and look only at the resulting object. Values are checked as
 * parsed, before Validate, except in the test that prints an empty configuration. Print is
 * compared line by line through LogCapture, so a change to the number of settings or to the output
 * format shows up here.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/ConfigTestSupport.h"
#include "config/XMLConfig.h"
#include "support/LogCapture.h"

namespace VELMORA {
namespace {

// Wraps the body in a root tag without attributes. The opening tag is 15 bytes long, which the
// byte offsets expected further down rely on.
std::string Root(const std::string& body) { return "<VELMORAConfig>" + body + "</VELMORAConfig>"; }

// Every key and list of `config` is as in a new configuration.
void ExpectUntouched(const XMLConfig& config)
{
    // Compares through the key tables against a new object instead of listing defaults, so a key
    // added to a table is covered without a change here. fileName is left out because the caller
    // expects Load to have set it.
    const XMLConfig fresh;
    for (const SettingKey<GlobalSettings>& key : GlobalSettings::Keys())
        EXPECT_TRUE(SettingEquals(config.globalSettings, fresh.globalSettings, key)) << key.name;
    for (const SettingKey<BulletPhysicsSettings>& key : BulletPhysicsSettings::Keys())
        EXPECT_TRUE(SettingEquals(config.bulletPhysics, fresh.bulletPhysics, key)) << key.name;
    EXPECT_TRUE(config.renameList.Empty());
    EXPECT_TRUE(config.morphRenameList.Empty());
    EXPECT_TRUE(config.splitMeshBoneList.Empty());
    EXPECT_TRUE(config.edgeStretchList.Empty());
    EXPECT_TRUE(config.freezeRigidBodyList.Empty());
    EXPECT_TRUE(config.freezeMotionList.Empty());
    EXPECT_TRUE(config.outputPath.Empty());
}

class XMLConfigFile : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running without a usable folder.
    void SetUp() override { ASSERT_TRUE(dir.Ok()); }
    ScratchFolder dir;
};

TEST_F(XMLConfigFile, LoadResult)
{
    XMLConfig config;
    // An empty file counts as a failed load and leaves fileName empty, unlike a file with unusable
    // content, which loads with true.
    EXPECT_FALSE(config.Load(Wide(dir.Write("empty.xml", ""))));
    EXPECT_TRUE(config.fileName.Empty());
    EXPECT_FALSE(config.Load(StringW(u"/nonexistent/velmora.xml")));

    // The non-ASCII name checks that the path survives the conversion to wide characters for Load
    // and back to UTF-8 for the comparison.
    const std::string path = dir.Write("設定.xml", Root("<globalSettings><vertexScale>3</vertexScale></globalSettings>"));
    EXPECT_TRUE(config.Load(Wide(path)));
    EXPECT_EQ(Utf8(config.fileName), path);
    EXPECT_EQ(config.globalSettings.vertexScale, 3.0);
}

TEST_F(XMLConfigFile, ForeignDocumentsChangeOnlyTheFileName)
{
    // None of these has an element named exactly VELMORAConfig at the top level. The third holds a
    // valid section, but a section counts only inside the root.
    const char* documents[] = {
        "<?xml version=\"1.0\"?><otherConfig><globalSettings><vertexScale>3</vertexScale></globalSettings></otherConfig>",
        "plain text, not a document",
        "<globalSettings><vertexScale>3</vertexScale></globalSettings>",
        "<VELMORAConfig/>", // named "VELMORAConfig/"
    };
    for (const char* document : documents) {
        SCOPED_TRACE(document);
        XMLConfig config;
        const std::string path = dir.Write("foreign.xml", document);
        EXPECT_TRUE(config.Load(Wide(path)));
        EXPECT_EQ(Utf8(config.fileName), path);
        ExpectUntouched(config);
    }
}

// A file the reader cannot take whole is named with the reason; what the
// reader could read before the problem still counts.
TEST_F(XMLConfigFile, FilesThatCannotBeParsedAreReported)
{
    struct Case {
        const char* name;
        std::string bytes;
        // Tail of the expected warning, starting with the byte offset where reading stops. Empty
        // means that no warning may appear.
        std::string reason;
    };
    const std::string good = Root("<globalSettings><vertexScale>3</vertexScale></globalSettings>");
    // The offset is that of the '<' opening the unclosed construct. For the unterminated tag, 15
    // bytes of root tag, 16 of <globalSettings>, 13 of <vertexScale> and 1 for the "3" put
    // "</vertexScale" at 45. The CDATA case is 15 + 6 for <name> = 21. The UTF-16 bytes need an
    // explicit length of 6, as a plain literal would end at its first NUL. In the open document
    // type, the '>' of the inner ENTITY does not close the outer declaration.
    const Case cases[] = {
        {"UTF-16", std::string("\xFF\xFE<\0V\0", 6), "0 on: it is UTF-16; configuration files are UTF-8"},
        {"leading NULs", std::string(3, '\0') + good, "0 on: it holds a 0 byte (UTF-16 or binary data, not UTF-8 text)"},
        {"unterminated tag", "<VELMORAConfig><globalSettings><vertexScale>3</vertexScale", "45 on: a tag is not closed"},
        {"unterminated comment", "<VELMORAConfig><!-- <globalSettings>", "15 on: a comment is not closed"},
        {"unterminated instruction", "<VELMORAConfig><?pi <globalSettings>", "15 on: a processing instruction is not closed"},
        {"unterminated CDATA", "<VELMORAConfig><name><![CDATA[x", "21 on: a CDATA section is not closed"},
        {"unterminated document type", "<!DOCTYPE VELMORAConfig [ <!ENTITY e 'x'> <VELMORAConfig>",
         "0 on: a declaration is not closed"},
        {"comments, instructions and a document type",
         "<?xml version=\"1.0\"?><!DOCTYPE VELMORAConfig><!-- don't > -->"
             + Root("<?pi it's?><!-- a 'quote -->") + "<!-- end -->",
         ""},
        {"well formed", good, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Must exist before Load, because the warnings are logged while the file is being loaded.
        LogCapture log;
        XMLConfig config;
        const std::string path = dir.Write("broken.xml", c.bytes);
        EXPECT_TRUE(config.Load(Wide(path)));
        std::vector<std::string> warnings;
        // rfind with position 0 can match only at the start of the line, which makes it a prefix
        // test. Log lines of other levels are ignored.
        for (const std::string& line : log.lines)
            if (line.rfind("[Warning]", 0) == 0)
                warnings.push_back(line);
        // Comparing the whole vector also requires that there is exactly one warning, not just a
        // matching one.
        if (c.reason.empty())
            EXPECT_TRUE(warnings.empty());
        else
            EXPECT_EQ(warnings, std::vector<std::string>{"[Warning] Config file " + path +
                                                         " is not used from byte " + c.reason + "."});
    }
}

TEST(XMLConfig, DocumentWalk)
{
    struct Case {
        const char* label;
        std::string document;
        // 0.0 is what the key holds when the walk never reached it, so it marks the cases where
        // the section must be skipped.
        f64 vertexScale; // before validation
        u32 renames;
    };
    const std::string three = "<globalSettings><vertexScale>3</vertexScale></globalSettings>";
    // In the first case 4 replaces 3, while the lists add up: <Rename/> is skipped because the
    // slash belongs to its name, so each root gives one item, 2 in total. Several cases use 9 as a
    // decoy inside an element or comment that must be skipped whole. The comment inside a section
    // also carries a renameList behind it, which shows that the walk leaves the section at the
    // right place. In the document that ends inside the root, the item counts although its end tag
    // never comes.
    const Case cases[] = {
        {"two roots: both read, later wins, items accumulate",
         Root("<globalSettings><vertexScale>3</vertexScale></globalSettings><renameList><Rename/><Rename /></renameList>")
             + Root("<renameList><Rename /></renameList><globalSettings><vertexScale>4</vertexScale></globalSettings>"),
         4.0, 2},
        {"byte-order mark then declaration",
         "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + Root(three), 3.0, 0},
        {"declaration at the start", "<?xml version=\"1.0\"?>\r\n" + Root(three), 3.0, 0},
        {"foreign element before the root",
         "<x><VELMORAConfig><globalSettings><vertexScale>9</vertexScale></globalSettings></VELMORAConfig></x>"
             + Root(three),
         3.0, 0},
        {"a top-level end tag ends the walk", "</stray>" + Root(three), 0.0, 0},
        {"unknown root children skipped whole",
         Root("<other><globalSettings><vertexScale>9</vertexScale></globalSettings></other>" + three), 3.0, 0},
        {"nested root is foreign", Root("<VELMORAConfig>" + three + "</VELMORAConfig>"), 0.0, 0},
        {"comment before the root", "<!-- a comment -->\r\n" + Root(three), 3.0, 0},
        {"comment between the declaration and the root",
         "\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n<!-- don't edit -->\r\n" + Root(three), 3.0, 0},
        {"comment among the root's children", Root("<renameList><Rename /></renameList><!-- note -->" + three), 3.0, 1},
        {"comment in a section",
         Root("<globalSettings><vertexScale>3</vertexScale><!-- x --><vertexScale>5</vertexScale></globalSettings>"
              "<renameList><Rename /></renameList>"),
         5.0, 1},
        {"comments and an instruction in a value",
         Root("<globalSettings><vertexScale><!-- x --><?pi y?> 4 <!-- z --></vertexScale></globalSettings>"), 4.0, 0},
        {"comment holding tags is not read",
         Root("<!-- <globalSettings><vertexScale>9</vertexScale></globalSettings> -->" + three), 3.0, 0},
        {"document type before the root", "<!DOCTYPE VELMORAConfig [ <!ELEMENT x ANY> ]>" + Root(three), 3.0, 0},
        {"comment between two roots", Root(three) + "<!-- end -->" + Root("<renameList><Rename /></renameList>"), 3.0,
         1},
        {"CDATA value", Root("<globalSettings><vertexScale><![CDATA[ 6 ]]></vertexScale></globalSettings>"), 6.0, 0},
        {"document ending inside the root keeps what was read",
         "<VELMORAConfig><renameList><Rename><from>a</from><to>b", 0.0, 1},
        {"attributes on the root", "<VELMORAConfig version=\"2\">" + three + "</VELMORAConfig>", 3.0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A new object for each case, since parsing adds to what a configuration already holds.
        XMLConfig config;
        ParseText(config, c.document);
        EXPECT_EQ(config.globalSettings.vertexScale, c.vertexScale);
        EXPECT_EQ(config.renameList.Count(), c.renames);
    }
}

TEST(XMLConfig, ItemsAndTheirPresets)
{
    XMLConfig config;
    // One document fills every list, mixing complete items with ones that leave children out, so
    // that both the parsed values and the presets can be checked below.
    ParseText(config, Root(
        "<renameList>"
        "<Rename><from>右腕</from><to>RightArm</to></Rename>"
        "<Rename></Rename>"
        "<Rename/>"          // named "Rename/": skipped
        "<Rename />"         // appended, empty
        "<Other><from>x</from></Other>"
        "<Rename><to>b</to><from>a</from><from>c</from><junk><from>z</from></junk></Rename>"
        "</renameList>"
        "<morphRenameList><Rename><from>まばたき</from><to>まばたき</to></Rename></morphRenameList>"
        "<splitMeshBoneList><SplitMeshBone><name>頭</name><extend>1</extend></SplitMeshBone>"
        "<SplitMeshBone><name>首</name></SplitMeshBone></splitMeshBoneList>"
        "<freezeRigidBodyList><FreezeRigidBody><boneName>髪</boneName><recursively>1</recursively></FreezeRigidBody>"
        "<FreezeRigidBody><boneName>袖</boneName></FreezeRigidBody></freezeRigidBodyList>"
        "<freezeMotionList><FreezeMotion><boneName>足</boneName></FreezeMotion><FreezeRigidBody /></freezeMotionList>"
        "<edgeStretchList>"
        "<EdgeStretch><targetArea><targetBoneName>a</targetBoneName><ignoreBoneName>b</ignoreBoneName>"
        "<materialName>c</materialName><stretchLength>0.5</stretchLength><extrudeAmount>0.25</extrudeAmount></targetArea>"
        "<neighborArea><materialName>d</materialName></neighborArea>"
        "<neighborEnabled>1</neighborEnabled><neighborLength>0.2</neighborLength></EdgeStretch>"
        "<EdgeStretch><neighborEnabled>1</neighborEnabled></EdgeStretch>"
        "</edgeStretchList>"));

    // Of the six children, <Rename/> and <Other> are skipped. <Rename></Rename> and <Rename />
    // both append an empty item, which leaves four.
    ASSERT_EQ(config.renameList.Count(), 4u);
    EXPECT_EQ(config.renameList[0].from, StringW(u"右腕"));
    EXPECT_EQ(config.renameList[0].to, StringA("RightArm"));
    for (u32 i : {1u, 2u}) {
        EXPECT_TRUE(config.renameList[i].from.Empty());
        EXPECT_TRUE(config.renameList[i].to.Empty());
    }
    // The children may come in any order, and the "z" inside <junk> is not taken, because only
    // direct children of the item are read.
    EXPECT_EQ(config.renameList[3].from, StringW(u"c")); // a child given twice keeps the later
    EXPECT_EQ(config.renameList[3].to, StringA("b"));

    ASSERT_EQ(config.morphRenameList.Count(), 1u);
    // "from" is decoded to wide characters, but "to" keeps the UTF-8 bytes as they stand in the
    // document: four characters of three bytes each. The escapes make the expected bytes
    // independent of the compiler's character set.
    EXPECT_EQ(config.morphRenameList[0].to, StringA("\xE3\x81\xBE\xE3\x81\xB0\xE3\x81\x9F\xE3\x81\x8D")); // raw bytes

    ASSERT_EQ(config.splitMeshBoneList.Count(), 2u);
    EXPECT_EQ(config.splitMeshBoneList[0].name, StringW(u"頭"));
    EXPECT_EQ(config.splitMeshBoneList[0].extend(), 1);
    // A missing extend reads as 0, whereas a missing recursively reads as -1 in the checks below.
    EXPECT_EQ(config.splitMeshBoneList[1].extend(), 0);

    ASSERT_EQ(config.freezeRigidBodyList.Count(), 2u);
    EXPECT_EQ(config.freezeRigidBodyList[0].boneName(), StringW(u"髪"));
    EXPECT_EQ(config.freezeRigidBodyList[0].recursively(), 1);
    EXPECT_EQ(config.freezeRigidBodyList[1].recursively(), -1);
    // The list accepts only its own item name, so the <FreezeRigidBody /> inside freezeMotionList
    // adds nothing.
    ASSERT_EQ(config.freezeMotionList.Count(), 1u);
    EXPECT_EQ(config.freezeMotionList[0].recursively(), -1);

    ASSERT_EQ(config.edgeStretchList.Count(), 2u);
    const EdgeStretchEntry& full = config.edgeStretchList[0];
    EXPECT_EQ(full.targetArea.targetBoneName, StringW(u"a"));
    EXPECT_EQ(full.targetArea.ignoreBoneName, StringW(u"b"));
    EXPECT_EQ(full.targetArea.materialName, StringW(u"c"));
    EXPECT_EQ(full.targetArea.stretchLength, 0.5);
    EXPECT_EQ(full.targetArea.extrudeAmount, 0.25);
    EXPECT_EQ(full.neighborArea.materialName, StringW(u"d"));
    // Each area has its own values: the 0.5 given for targetArea does not carry over to
    // neighborArea.
    EXPECT_EQ(full.neighborArea.stretchLength, 0.0);
    EXPECT_EQ(full.neighborEnabled, 1);
    // The comparison is exact, so the parser has to give the same double for "0.2" as the compiler
    // does for the literal.
    EXPECT_EQ(full.neighborLength, 0.2);
    const EdgeStretchEntry& partial = config.edgeStretchList[1];
    EXPECT_EQ(partial.neighborEnabled, 1);
    // Preset of neighborLength, kept because this item sets only neighborEnabled.
    EXPECT_EQ(partial.neighborLength, 0.01);
    EXPECT_EQ(partial.targetArea.extrudeAmount, 0.0);
}

TEST(XMLConfig, ListsRepeatAndKeepDocumentOrder)
{
    XMLConfig config;
    // The element between the two lists must not end the walk or swallow the second list. Items
    // from both end up in one list in document order.
    ParseText(config, Root("<freezeMotionList><FreezeMotion><boneName>a</boneName></FreezeMotion></freezeMotionList>"
                           "<globalSettings/>"
                           "<freezeMotionList><FreezeMotion><boneName>b</boneName></FreezeMotion></freezeMotionList>"));
    ASSERT_EQ(config.freezeMotionList.Count(), 2u);
    EXPECT_EQ(config.freezeMotionList[0].boneName(), StringW(u"a"));
    EXPECT_EQ(config.freezeMotionList[1].boneName(), StringW(u"b"));
}

// Returns the "from" names in list order as UTF-8, so that order and count can be checked in a
// single comparison.
std::vector<std::string> MorphRenames(const XMLConfig& config)
{
    std::vector<std::string> names;
    for (const Rename& r : config.morphRenameList)
        names.push_back(Utf8(r.from));
    return names;
}

TEST(XMLConfig, MergeAppendsItemsAfterThisConfigurationsOwn)
{
    // The names tell the origin of an item: r for renameList, m for morphRenameList and s for
    // splitMeshBoneList, numbered by the configuration they come from.
    XMLConfig base, added, model;
    ParseText(base, Root("<renameList><Rename><from>r1</from></Rename></renameList>"
                         "<morphRenameList><Rename><from>m1</from></Rename></morphRenameList>"
                         "<splitMeshBoneList><SplitMeshBone><name>s1</name></SplitMeshBone></splitMeshBoneList>"));
    ParseText(added, Root("<morphRenameList><Rename><from>m2</from></Rename></morphRenameList>"
                          "<renameList><Rename><from>r2</from></Rename></renameList>"
                          "<edgeStretchList><EdgeStretch/><EdgeStretch /></edgeStretchList>"
                          "<freezeRigidBodyList><FreezeRigidBody /></freezeRigidBodyList>"));
    ParseText(model, Root("<morphRenameList><Rename><from>m3</from></Rename></morphRenameList>"
                          "<splitMeshBoneList><SplitMeshBone><name>s2</name></SplitMeshBone></splitMeshBoneList>"
                          "<freezeMotionList><FreezeMotion /></freezeMotionList>"));
    base.fileName = StringW(u"base.xml");
    base.outputPath = StringW(u"out.fbx");
    base.Merge(added);
    base.Merge(model);
    // Has to follow both merges. Called before them, it would put r1 ahead of m2 and m3, and r2
    // would not be in the morph list at all.
    base.AppendRenamesToMorphRenames();

    // m1, m2 and m3 come from the base and the two merges in call order; the renames gathered so
    // far follow them.
    EXPECT_EQ(MorphRenames(base), (std::vector<std::string>{"m1", "m2", "m3", "r1", "r2"}));
    // Still two: the renames are copied into the morph list, not moved there.
    ASSERT_EQ(base.renameList.Count(), 2u);
    ASSERT_EQ(base.splitMeshBoneList.Count(), 2u);
    EXPECT_EQ(base.splitMeshBoneList[1].name, StringW(u"s2"));
    // Only <EdgeStretch /> with the space counts; <EdgeStretch/> has the slash in its name and is
    // skipped.
    EXPECT_EQ(base.edgeStretchList.Count(), 1u);
    EXPECT_EQ(base.freezeRigidBodyList.Count(), 1u);
    EXPECT_EQ(base.freezeMotionList.Count(), 1u);
    // fileName and outputPath belong to the base. Merging configurations whose own are empty must
    // not clear them.
    EXPECT_EQ(base.fileName, StringW(u"base.xml"));
    EXPECT_EQ(base.outputPath, StringW(u"out.fbx"));
    // The other configuration is left as it was.
    EXPECT_EQ(added.renameList.Count(), 1u);
    // The document of this configuration sets no enableIK, so -1 is the value of a key that was
    // never read or validated.
    EXPECT_EQ(added.globalSettings.enableIK, -1);
}

TEST(XMLConfig, MergeWithItselfDoublesTheLists)
{
    XMLConfig config;
    ParseText(config, Root("<renameList><Rename><from>a</from></Rename><Rename><from>b</from></Rename></renameList>"));
    // Source and destination are the same lists here. A loop that asked for the count again after
    // each append would never end, and growing the list may move the items being copied.
    config.Merge(config);
    ASSERT_EQ(config.renameList.Count(), 4u);
    // The result is a, b, a, b, so the last item shows that the second pass kept the order.
    EXPECT_EQ(config.renameList[3].from, StringW(u"b"));
}

TEST(XMLConfig, PrintOfAnEmptyConfiguration)
{
    XMLConfig config;
    config.fileName = StringW(u"モデル.pmx");
    config.globalSettings.Validate();
    config.bulletPhysics.Validate();
    LogCapture log;
    config.Print();
    // The root tag, the fileName line, 97 lines for globalSettings, 38 for bulletPhysics and the
    // closing tag make 138. Empty lists print nothing, not even their tags. A setting that adds or
    // removes a printed line changes these counts and the indices used below and in the next test.
    ASSERT_EQ(log.lines.size(), 1u + 1u + 97u + 38u + 1u);
    EXPECT_EQ(log.lines[0], "<VELMORAConfig>");
    EXPECT_EQ(log.lines[1], "    fileName モデル.pmx");
    EXPECT_EQ(log.lines[2], "<globalSettings>");
    // 2 lines come before globalSettings and it takes 97, so bulletPhysics starts at index 99.
    EXPECT_EQ(log.lines[99], "<bulletPhysics>");
    EXPECT_EQ(log.lines.back(), "</VELMORAConfig>");
}

TEST(XMLConfig, PrintOfEveryList)
{
    XMLConfig config;
    ParseText(config, Root(
        "<renameList><Rename><from>右腕</from><to>RightArm</to></Rename></renameList>"
        "<morphRenameList><Rename><from>a</from><to>b</to></Rename></morphRenameList>"
        "<splitMeshBoneList><SplitMeshBone><name>頭</name><extend>1</extend></SplitMeshBone></splitMeshBoneList>"
        "<edgeStretchList><EdgeStretch><targetArea><targetBoneName>t</targetBoneName></targetArea>"
        "<neighborArea><materialName>m</materialName><stretchLength>0.5</stretchLength></neighborArea>"
        "</EdgeStretch></edgeStretchList>"
        "<freezeRigidBodyList><FreezeRigidBody><boneName>髪</boneName></FreezeRigidBody></freezeRigidBodyList>"
        "<freezeMotionList><FreezeMotion><boneName>足</boneName><recursively>1</recursively></FreezeMotion>"
        "</freezeMotionList>"));
    LogCapture log;
    config.Print();
    // Guards the iterator arithmetic below: begin() + 137 is valid only if there are at least that
    // many lines.
    ASSERT_GT(log.lines.size(), 137u);
    // The lists start at 1 + 1 + 97 + 38 = 137, where the closing root tag stands when all lists
    // are empty.
    const std::vector<std::string> tail(log.lines.begin() + 137, log.lines.end());
    // Fixes the layout of each list. A rename takes one line, while the freeze items print their
    // own tags and pad the names to a common column. Floating-point values have six decimals, so
    // the neighborLength preset shows as 0.010000. Empty names still print their label with the
    // blank after it, which has to stay in the expected text. Nothing was validated, so
    // recursively appears as the raw -1 for the first freeze item.
    const std::vector<std::string> expected = {
        "<renameList>",
        "    Rename 右腕 RightArm",
        "</renameList>",
        "<morphRenameList>",
        "    Rename a b",
        "</morphRenameList>",
        "<splitMeshBoneList>",
        "    name 頭",
        "    extend 1",
        "</splitMeshBoneList>",
        "<edgeStretchList>",
        "    targetArea",
        "      targetBoneName t",
        "      ignoreBoneName ",
        "      materialName ",
        "      stretchLength 0.000000",
        "      extrudeAmount 0.000000",
        "    neighborArea",
        "      targetBoneName ",
        "      ignoreBoneName ",
        "      materialName m",
        "      stretchLength 0.500000",
        "      extrudeAmount 0.000000",
        "    neighborEnabled 0",
        "    neighborLength 0.010000",
        "</edgeStretchList>",
        "<freezeRigidBodyList>",
        "<FreezeRigidBody>",
        "    boneName               髪",
        "    recursively            -1",
        "</FreezeRigidBody>",
        "</freezeRigidBodyList>",
        "<freezeMotionList>",
        "<FreezeMotion>",
        "    boneName               足",
        "    recursively            1",
        "</FreezeMotion>",
        "</freezeMotionList>",
        "</VELMORAConfig>",
    };
    EXPECT_EQ(tail, expected);
}

} // namespace
} // namespace VELMORA
