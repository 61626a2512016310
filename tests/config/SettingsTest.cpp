/*
 * Pins down how the two settings records are read, merged, validated, reported and dumped. Most
 * tests are tables: a document is parsed into an XMLConfig, perhaps merged with others, then
 * validated, and a Getter picks the one field to compare. The thread through all of them is the
 * unset marker, a value special to each kind of key, which Merge does not copy and Validate
 * replaces with the default. The order is parse, merge, validate, report, since the warnings name
 * the value that is finally used. The last tests check the text layout of the dump.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/BulletPhysicsSettings.h"
#include "config/GlobalSettings.h"
#include "config/XMLConfig.h"
#include "support/LogCapture.h"
#include "config/ConfigTestSupport.h"

namespace VELMORA {
namespace {

// Wrats the keys in the root and section elements. The body goes in unescaped, so a case can hold
// stray text, nested elements or nothing.
std::string Global(const std::string& body) { return "<VELMORAConfig><globalSettings>" + body + "</globalSettings></VELMORAConfig>"; }
std::string Bullet(const std::string& body) { return "<VELMORAConfig><bulletPhysics>" + body + "</bulletPhysics></VELMORAConfig>"; }

using Getter = f64 (*)(const XMLConfig&);

// These getters widen one field each to f64, which holds every i32 exactly, so integer and real
// keys can share one table and be compared without rounding.
f64 VertexScale(const XMLConfig& c) { return c.globalSettings.vertexScale; }
f64 VertexScaleByHeight(const XMLConfig& c) { return c.globalSettings.vertexScaleByHeight; }
f64 ImportScale(const XMLConfig& c) { return c.globalSettings.importScale; }
f64 EnableIK(const XMLConfig& c) { return c.globalSettings.enableIK; }
f64 IkLoopMinIterations(const XMLConfig& c) { return c.globalSettings.ikLoopMinIterations; }
f64 SecondPassLimitAngle(const XMLConfig& c) { return c.globalSettings.secondPassLimitAngle; }
f64 MuscleFootOuterZAngle(const XMLConfig& c) { return c.globalSettings.muscleFootOuterZAngle; }
f64 MorphOppaiRaidus(const XMLConfig& c) { return c.globalSettings.morphOppaiRaidus; }
f64 FramePerSecond(const XMLConfig& c) { return c.bulletPhysics.framePerSecond; }
f64 GravityScale(const XMLConfig& c) { return c.bulletPhysics.gravityScale; }
f64 LinearDampingLimit(const XMLConfig& c) { return c.bulletPhysics.rigidBodyLinearDampingLimit; }
f64 NumIterations(const XMLConfig& c) { return c.bulletPhysics.worldSolverInfoNumIterations; }
f64 CcdMotionThreshold(const XMLConfig& c) { return c.bulletPhysics.rigidBodyCcdMotionThreshold; }

// One document and the single field it should affect. The label says which rule the case stands
// for and is shown when it fails.
struct ReadCase {
    const char* label;
    std::string document;
    Getter get;
    f64 expected; // after Validate
};

// Each document is read into a fresh configuration, then both records are
// validated: what a run would see.
TEST(Settings, ReadThenValidate)
{
    // The cases follow the markers. For the scales 0 is unset and a negative is a value; for a
    // plain i32 only -1 is unset, so -5 stays; for other real keys any negative is unset and 0 is
    // a value. framePerSecond is unset below 1 and gravityScale above 9999. A key whose default
    // equals its marker, such as the damping limit, returns to -1 when given -7.
    const ReadCase cases[] = {
        {"vertexScale 0 is unset", Global("<vertexScale>0</vertexScale>"), VertexScale, 8.0},
        {"vertexScale negative is kept", Global("<vertexScale>-2.0</vertexScale>"), VertexScale, -2.0},
        {"vertexScaleByHeight has no default", Global(""), VertexScaleByHeight, 0.0},
        {"importScale -1 is kept", Global("<importScale>-1</importScale>"), ImportScale, -1.0},
        {"importScale 0 is unset", Global("<importScale>0</importScale>"), ImportScale, 0.01},
        {"gravityScale 9999.0 is kept", Bullet("<gravityScale>9999.0</gravityScale>"), GravityScale, 9999.0},
        {"gravityScale above 9999 is unset", Bullet("<gravityScale>9999.5</gravityScale>"), GravityScale, 10.0},
        {"gravityScale negative is kept", Bullet("<gravityScale>-5.0</gravityScale>"), GravityScale, -5.0},
        {"framePerSecond 0 is unset", Bullet("<framePerSecond>0</framePerSecond>"), FramePerSecond, 60},
        {"framePerSecond negative is unset", Bullet("<framePerSecond>-30</framePerSecond>"), FramePerSecond, 60},
        {"framePerSecond never given is unset", Bullet(""), FramePerSecond, 60},
        {"gravityScale never given is unset", Bullet(""), GravityScale, 10.0},
        {"framePerSecond 1 is kept", Bullet("<framePerSecond>1</framePerSecond>"), FramePerSecond, 1},
        {"i32 -1 is unset", Global("<enableIK>-1</enableIK>"), EnableIK, 1},
        {"other negative i32 is kept", Global("<enableIK>-5</enableIK>"), EnableIK, -5},
        {"i32 default 0 key set to 0", Bullet("<worldSolverInfoNumIterations>0</worldSolverInfoNumIterations>"),
         NumIterations, 0},
        {"negative f64 is unset", Global("<secondPassLimitAngle>-3</secondPassLimitAngle>"), SecondPassLimitAngle, 20.0},
        {"f64 0 is a set value", Global("<secondPassLimitAngle>0</secondPassLimitAngle>"), SecondPassLimitAngle, 0.0},
        {"f64 default 0 stays", Global(""), MuscleFootOuterZAngle, 0.0},
        {"limit -7 returns to -1", Bullet("<rigidBodyLinearDampingLimit>-7</rigidBodyLinearDampingLimit>"),
         LinearDampingLimit, -1.0},
        {"limit 0.5 kept", Bullet("<rigidBodyLinearDampingLimit>0.5</rigidBodyLinearDampingLimit>"),
         LinearDampingLimit, 0.5},
        {"undumped key still read", Bullet("<rigidBodyCcdMotionThreshold>0.25</rigidBodyCcdMotionThreshold>"),
         CcdMotionThreshold, 0.25},
        {"leading integer", Global("<ikLoopMinIterations>12abc</ikLoopMinIterations>"), IkLoopMinIterations, 12},
        {"no number reads as 0, a set value", Global("<ikLoopMinIterations>abc</ikLoopMinIterations>"),
         IkLoopMinIterations, 0},
        {"an i32 key reads the digits before an exponent",
         Global("<ikLoopMinIterations>1.5e2</ikLoopMinIterations>"), IkLoopMinIterations, 1},
        {"no number in a real key reads as 0", Global("<secondPassLimitAngle>abc</secondPassLimitAngle>"),
         SecondPassLimitAngle, 0.0},
        {"decimal read as i32 keeps its integer part", Global("<ikLoopMinIterations>2.9</ikLoopMinIterations>"),
         IkLoopMinIterations, 2},
        {"trimmed text", Global("<vertexScale>  3.5 \r\n</vertexScale>"), VertexScale, 3.5},
        {"attributes ignored", Global("<vertexScale unit=\"m\">4</vertexScale>"), VertexScale, 4.0},
        {"the misspelt key is the key", Global("<morphOppaiRaidus>2.5</morphOppaiRaidus>"), MorphOppaiRaidus, 2.5},
        {"correct spelling is a foreign key", Global("<morphOppaiRadius>2.5</morphOppaiRadius>"), MorphOppaiRaidus, 1.0},
        {"names are case-sensitive", Global("<VertexScale>3</VertexScale>"), VertexScale, 8.0},
        {"key given twice", Global("<vertexScale>3</vertexScale><vertexScale>5</vertexScale>"), VertexScale, 5.0},
        {"key in two sections",
         "<VELMORAConfig><globalSettings><vertexScale>3</vertexScale></globalSettings>"
         "<globalSettings><vertexScale>6</vertexScale></globalSettings></VELMORAConfig>",
         VertexScale, 6.0},
        {"empty element leaves the key", Global("<vertexScale>3</vertexScale><vertexScale></vertexScale>"), VertexScale,
         3.0},
        {"self-closed element leaves the key", Global("<vertexScale>3</vertexScale><vertexScale />"), VertexScale, 3.0},
        {"child element instead of text",
         Global("<vertexScale>3</vertexScale><vertexScale><x>4</x></vertexScale><importScale>2</importScale>"),
         VertexScale, 3.0},
        {"sibling after a child-element value",
         Global("<vertexScale><x><y/></x>7</vertexScale><importScale>2</importScale>"), ImportScale, 2.0},
        {"unknown element skipped whole",
         Global("<unknown><vertexScale>3</vertexScale></unknown><importScale>2</importScale>"), VertexScale, 8.0},
        {"sibling after unknown element",
         Global("<unknown><vertexScale>3</vertexScale></unknown><importScale>2</importScale>"), ImportScale, 2.0},
        {"text between keys ignored", Global("junk<vertexScale>3</vertexScale>more<importScale>2</importScale>"),
         ImportScale, 2.0},
        {"key outside its section ignored", Bullet("<vertexScale>3</vertexScale>"), VertexScale, 8.0},
        {"key of the other section ignored", Global("<framePerSecond>30</framePerSecond>"), FramePerSecond, 60},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.label);
        XMLConfig config;
        // An element without text of its own never clears a key: after 3, an empty, self-closed or
        // nested vertexScale leaves 3. The parser must still get past such content whole, or the
        // sibling importScale after it would be lost.
        ParseText(config, c.document);
        config.globalSettings.Validate();
        config.bulletPhysics.Validate();
        // Exact comparison is meant: an expected value is either written as in the document or is
        // the default itself.
        EXPECT_EQ(c.get(config), c.expected);
    }
}

// What no float can hold is not a number: the key keeps the earlier file's
// value, with one warning naming the key.
TEST(Settings, NonFiniteNumbersAreNotUsed)
{
    // The text only labels the case. The key is what the warning must name, and the expected value
    // is the earlier file's or, if that gave none, the default.
    struct Case {
        const char* text;
        std::string earlier;
        std::string later;
        Getter get;
        f64 expected;
        const char* key;
    };
    // The limit is that of a float, although the fields are read as f64: -1e300 fits an f64 and is
    // still refused, while 1e309 fits neither. With nothing in the earlier file, importScale falls
    // back to 0.01.
    const Case cases[] = {
        {"nan", Global("<vertexScale>2.5</vertexScale>"), Global("<vertexScale>nan</vertexScale>"), VertexScale, 2.5,
         "vertexScale"},
        {"inf", Global("<vertexScale>2.5</vertexScale>"), Global("<vertexScale>-inf</vertexScale>"), VertexScale,
         2.5, "vertexScale"},
        {"1e309", Global(""), Global("<importScale>1e309</importScale>"), ImportScale, 0.01, "importScale"},
        {"-1e300", Bullet("<gravityScale>-5</gravityScale>"), Bullet("<gravityScale>-1e300</gravityScale>"),
         GravityScale, -5.0, "gravityScale"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        LogCapture log;
        XMLConfig earlier;
        ParseText(earlier, c.earlier);
        XMLConfig later;
        ParseText(later, c.later);
        // The refused value must leave the later record unset. Only then does the merge pass it
        // over and the earlier 2.5 survive.
        earlier.Merge(later);
        earlier.globalSettings.Validate();
        earlier.bulletPhysics.Validate();
        EXPECT_EQ(c.get(earlier), c.expected);
        std::size_t warnings = 0;
        // Searching backwards from position 0 tests whether the line starts with the prefix. The
        // prefix ends in a quotation mark because this warning quotes the text as written, whereas
        // the range and unset warnings give a bare number.
        for (const std::string& line : log.lines)
            warnings += line.rfind(std::string("[Warning] ") + c.key + " \"", 0) == 0 ? 1 : 0;
        EXPECT_EQ(warnings, 1u);
    }
}

// Keeps the warnings in the order they were logged and drops everything else, so tables can
// compare both text and order.
std::vector<std::string> Warnings(const LogCapture& log)
{
    std::vector<std::string> warnings;
    for (const std::string& line : log.lines)
        if (line.rfind("[Warning]", 0) == 0)
            warnings.push_back(line);
    return warnings;
}

// What a run does with the files' records: validation, then the warnings
// for values given that count as unset.
void ValidateAndReport(XMLConfig& config)
{
    // Both records are validated before the report, because a warning such as "0 counts as unset;
    // 60 is used" needs the final value.
    config.globalSettings.Validate();
    config.bulletPhysics.Validate();
    config.ReportUnsetValues();
}

// Keys whose extreme values would make the run unbounded are held to a
// range, with one warning naming the key. framePerSecond and gravityScale
// are clamped only on the side away from their unset markers: on that side
// a value counts as unset, and the warning names the value the run uses.
TEST(Settings, ValuesOutsideTheirRanges)
{
    // An empty warnings list is a check too: it says that the value is accepted without a word.
    struct Case {
        std::string document;
        Getter get;
        f64 expected;
        std::vector<std::string> warnings;
    };
    // A value can be corrected twice. 99999999999 does not fit an i32 and reads as 2147483647,
    // which is then held to 1000, giving two warnings in that order. In the same way "abc" reads
    // as 0, which for framePerSecond counts as unset and becomes 60, but for gravityScale is a
    // real value and stays. Lower bounds differ as well: -5 iterations of the IK loop become 0,
    // while -7 solver iterations are kept, as that range is open downwards.
    const Case cases[] = {
        {Bullet("<framePerSecond>2147483647</framePerSecond>"), FramePerSecond, 1000,
         {"[Warning] framePerSecond 2147483647 is outside 1 to 1000; 1000 is used."}},
        {Bullet("<framePerSecond>99999999999</framePerSecond>"), FramePerSecond, 1000,
         {"[Warning] framePerSecond \"99999999999\" is out of range; it reads as 2147483647.",
          "[Warning] framePerSecond 2147483647 is outside 1 to 1000; 1000 is used."}},
        {Bullet("<framePerSecond>1001</framePerSecond>"), FramePerSecond, 1000,
         {"[Warning] framePerSecond 1001 is outside 1 to 1000; 1000 is used."}},
        {Bullet("<framePerSecond>120</framePerSecond>"), FramePerSecond, 120, {}},
        {Bullet("<worldSolverInfoNumIterations>2147483647</worldSolverInfoNumIterations>"), NumIterations, 1000,
         {"[Warning] worldSolverInfoNumIterations 2147483647 is outside -2147483648 to 1000; 1000 is used."}},
        {Bullet("<worldSolverInfoNumIterations>-7</worldSolverInfoNumIterations>"), NumIterations, -7, {}},
        {Global("<ikLoopMinIterations>2147483647</ikLoopMinIterations>"), IkLoopMinIterations, 1000,
         {"[Warning] ikLoopMinIterations 2147483647 is outside 0 to 1000; 1000 is used."}},
        {Global("<ikLoopMinIterations>-5</ikLoopMinIterations>"), IkLoopMinIterations, 0,
         {"[Warning] ikLoopMinIterations -5 is outside 0 to 1000; 0 is used."}},
        {Global("<animAwakeWaitingTime>100000</animAwakeWaitingTime>"),
         [](const XMLConfig& c) -> f64 { return c.globalSettings.animAwakeWaitingTime; }, 60,
         {"[Warning] animAwakeWaitingTime 100000 is outside -2147483648 to 60; 60 is used."}},
        {Bullet("<gravityScale>-1e6</gravityScale>"), GravityScale, -9999.0,
         {"[Warning] gravityScale -1000000.000000 is outside -9999.000000 to 9999.000000; -9999.000000 is used."}},
        {Bullet("<gravityScale>-10000</gravityScale>"), GravityScale, -9999.0,
         {"[Warning] gravityScale -10000.000000 is outside -9999.000000 to 9999.000000; -9999.000000 is used."}},
        {Bullet("<gravityScale>-9999</gravityScale>"), GravityScale, -9999.0, {}},
        // The unset sides.
        {Bullet("<gravityScale>10000</gravityScale>"), GravityScale, 10.0,
         {"[Warning] gravityScale 10000.000000 counts as unset; 10.000000 is used."}},
        {Bullet("<gravityScale>9999.5</gravityScale>"), GravityScale, 10.0,
         {"[Warning] gravityScale 9999.500000 counts as unset; 10.000000 is used."}},
        {Bullet("<gravityScale>1e30</gravityScale>"), GravityScale, 10.0,
         {"[Warning] gravityScale 1000000000000000019884624838656.000000 counts as unset; 10.000000 is used."}},
        {Bullet("<framePerSecond>0</framePerSecond>"), FramePerSecond, 60,
         {"[Warning] framePerSecond 0 counts as unset; 60 is used."}},
        {Bullet("<framePerSecond>-30</framePerSecond>"), FramePerSecond, 60,
         {"[Warning] framePerSecond -30 counts as unset; 60 is used."}},
        {Bullet("<framePerSecond>-2147483648</framePerSecond>"), FramePerSecond, 60,
         {"[Warning] framePerSecond -2147483648 counts as unset; 60 is used."}},
        // Given twice: the later value is the file's.
        {Bullet("<framePerSecond>0</framePerSecond><framePerSecond>30</framePerSecond>"), FramePerSecond, 30,
         {"[Warning] framePerSecond 0 counts as unset; 30 is used."}},
        {Bullet("<framePerSecond>30</framePerSecond><framePerSecond>0</framePerSecond>"), FramePerSecond, 60,
         {"[Warning] framePerSecond 0 counts as unset; 60 is used."}},
        // Text that is not a number reads as atoi and atof read it.
        {Bullet("<framePerSecond>1e9</framePerSecond>"), FramePerSecond, 1,
         {"[Warning] framePerSecond \"1e9\" is not an integer; it reads as 1."}},
        {Bullet("<framePerSecond>abc</framePerSecond>"), FramePerSecond, 60,
         {"[Warning] framePerSecond \"abc\" is not an integer; it reads as 0.",
          "[Warning] framePerSecond 0 counts as unset; 60 is used."}},
        {Bullet("<gravityScale>abc</gravityScale>"), GravityScale, 0.0,
         {"[Warning] gravityScale \"abc\" is not a number; it reads as 0.000000."}},
        {Global("<ikLoopMinIterations>12abc</ikLoopMinIterations>"), IkLoopMinIterations, 12,
         {"[Warning] ikLoopMinIterations \"12abc\" is not an integer; it reads as 12."}},
        {Global("<ikLoopMinIterations>abc</ikLoopMinIterations>"), IkLoopMinIterations, 0,
         {"[Warning] ikLoopMinIterations \"abc\" is not an integer; it reads as 0."}},
        // No float holds it: as if not given.
        {Bullet("<gravityScale>inf</gravityScale>"), GravityScale, 10.0,
         {"[Warning] gravityScale \"inf\" is not a finite number; the value is not used."}},
        {Bullet("<gravityScale>-1e39</gravityScale>"), GravityScale, 10.0,
         {"[Warning] gravityScale \"-1e39\" is not a finite number; the value is not used."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        // Created before parsing, since a document's faulty numbers are to be captured along with
        // the later range and unset warnings.
        LogCapture log;
        XMLConfig config;
        ParseText(config, c.document);
        ValidateAndReport(config);
        EXPECT_EQ(c.get(config), c.expected);
        // A second round finds every value in range and the notes gone.
        ValidateAndReport(config);
        // The log spans both rounds, so a clamped value that was warned about again, or a note
        // that outlived its report, would show up as an extra line.
        EXPECT_EQ(Warnings(log), c.warnings);
    }
}

// A value on the unset side in a later file leaves the earlier file's; the
// warning, given once every file is merged, names the value the run uses.
TEST(Settings, UnsetValuesAcrossFiles)
{
    // The files are listed in merge order, the first standing for the default file.
    struct Case {
        std::vector<std::string> files;
        Getter get;
        f64 expected;
        std::vector<std::string> warnings;
    };
    // A note about an unset value outlives the merges. With 0, nothing and 24 in three files, the
    // 0 is remembered from the first and reported with the 24 set by the last. With 0 and then -5
    // there are two notes, reported in file order, and both name the default 60 because neither
    // file set a usable value.
    const Case cases[] = {
        {{Bullet("<framePerSecond>30</framePerSecond>"), Bullet("<framePerSecond>0</framePerSecond>")},
         FramePerSecond, 30, {"[Warning] framePerSecond 0 counts as unset; 30 is used."}},
        {{Bullet("<framePerSecond>30</framePerSecond>"), Bullet("<framePerSecond>-1</framePerSecond>")},
         FramePerSecond, 30, {"[Warning] framePerSecond -1 counts as unset; 30 is used."}},
        {{Bullet("<gravityScale>5</gravityScale>"), Bullet("<gravityScale>10000</gravityScale>")}, GravityScale,
         5.0, {"[Warning] gravityScale 10000.000000 counts as unset; 5.000000 is used."}},
        // The default file's 0 reported with what a later file set.
        {{Bullet("<framePerSecond>0</framePerSecond>"), Bullet(""), Bullet("<framePerSecond>24</framePerSecond>")},
         FramePerSecond, 24, {"[Warning] framePerSecond 0 counts as unset; 24 is used."}},
        {{Bullet("<framePerSecond>0</framePerSecond>"), Bullet("<framePerSecond>-5</framePerSecond>")},
         FramePerSecond, 60,
         {"[Warning] framePerSecond 0 counts as unset; 60 is used.",
          "[Warning] framePerSecond -5 counts as unset; 60 is used."}},
        // The i32 marker -1 is the files' own way to say "not set here".
        {{Global("<enableIK>0</enableIK>"), Global("<enableIK>-1</enableIK>")}, EnableIK, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.files.back());
        LogCapture log;
        XMLConfig config;
        ParseText(config, c.files[0]);
        // Starts at 1 because the first file was parsed straight into config; each later one gets
        // a record of its own, so that its unset keys can be told from those it sets.
        for (std::size_t i = 1; i < c.files.size(); ++i) {
            XMLConfig later;
            ParseText(later, c.files[i]);
            config.Merge(later);
        }
        // Runs once, after the last merge. Reporting inside the loop would name a value that a
        // later file may still replace.
        ValidateAndReport(config);
        EXPECT_EQ(c.get(config), c.expected);
        EXPECT_EQ(Warnings(log), c.warnings);
    }
}

TEST(Settings, NewRecordsHoldTheUnsetMarkers)
{
    // A new record must not look as if it set anything, or merging it would overwrite the earlier
    // file's values with markers.
    const GlobalSettings g;
    EXPECT_EQ(g.vertexScale, 0.0);
    EXPECT_EQ(g.vertexScaleByHeight, 0.0);
    EXPECT_EQ(g.importScale, 0.0);
    EXPECT_EQ(g.secondPassLimitAngle, -1.0);
    EXPECT_EQ(g.enableIK, -1);
    EXPECT_TRUE(g.morphOppaiBoneName1.Empty());
    // The checks above name sample values; this loop covers the whole table, so a new key whose
    // initial value is not its marker fails here by name.
    for (const SettingKey<GlobalSettings>& key : GlobalSettings::Keys())
        EXPECT_FALSE(IsSettingSet(g, key)) << key.name;

    const BulletPhysicsSettings b;
    // These two keys have markers of their own: 0 for framePerSecond, and 10000 for gravityScale,
    // which lies just beyond its largest usable value of 9999.
    EXPECT_EQ(b.framePerSecond, 0);
    EXPECT_EQ(b.gravityScale, 10000.0);
    EXPECT_EQ(b.rigidBodyMassRate, -1.0);
    EXPECT_EQ(b.enabled, -1);
    for (const SettingKey<BulletPhysicsSettings>& key : BulletPhysicsSettings::Keys())
        EXPECT_FALSE(IsSettingSet(b, key)) << key.name;
}

TEST(Settings, TextKeys)
{
    XMLConfig config;
    // The first element is empty and leaves its key unset. The second holds an entity to show what
    // the reader does with it.
    ParseText(config, Global("<morphOppaiBoneName1></morphOppaiBoneName1>"
                             "<morphOppaiBoneName2>胸 &amp; 腰</morphOppaiBoneName2>"));
    EXPECT_TRUE(config.globalSettings.morphOppaiBoneName1.Empty());
    config.globalSettings.Validate();
    EXPECT_EQ(config.globalSettings.morphOppaiBoneName1, StringW(u"上半身"));
    // Entities are not decoded: "&amp;" stays as five characters, so a bone name must be written
    // in the file exactly as it is to be matched.
    EXPECT_EQ(config.globalSettings.morphOppaiBoneName2, StringW(u"胸 &amp; 腰"));
    // Still empty after Validate, as this key has no default text.
    EXPECT_TRUE(config.globalSettings.exportFBXFormat.Empty());

    GlobalSettings fresh;
    fresh.Validate();
    EXPECT_EQ(fresh.morphOppaiBoneName2, StringW(u"首"));
    fresh.morphOppaiBoneName1 = StringW(u"x");
    // Unlike Validate, which fills only an empty name, this replaces a name that is already set.
    fresh.SetDefaultOppaiBoneName1();
    EXPECT_EQ(fresh.morphOppaiBoneName1, StringW(u"上半身"));
}

TEST(Settings, SectionParseReportsWhereItStopped)
{
    // The flag global chooses which of the two records parses the document; tokenAfter is where
    // the reader must be left for its caller.
    struct Case {
        const char* document;
        bool global;
        bool result;
        XMLReader::Token tokenAfter;
    };
    // True means the section was read up to its end tag, where the reader then stands, so the
    // caller can go on with what follows. False covers two situations that the token tells apart:
    // kNone when the input ended inside the section, and kStartTag when the element was not this
    // section and is left for someone else. The space in "<globalSettings />" matters: without it
    // the slash becomes part of the name, which then does not match.
    const Case cases[] = {
        {"<globalSettings><enableIK>0</enableIK></globalSettings><next/>", true, true, XMLReader::kEndTag},
        {"<globalSettings />", true, true, XMLReader::kEndTag},
        {"<globalSettings><enableIK>0</enableIK>", true, false, XMLReader::kNone},
        {"<bulletPhysics></bulletPhysics>", true, false, XMLReader::kStartTag}, // not consumed
        {"<globalSettings/>", true, false, XMLReader::kStartTag},              // named "globalSettings/"
        {"<bulletPhysics><enabled>0</enabled></bulletPhysics>", false, true, XMLReader::kEndTag},
        {"<bulletPhysics><enabled>0", false, false, XMLReader::kNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        const std::string text = c.document;
        const StringA document(text.data(), static_cast<i32>(text.size()));
        XMLReader reader;
        reader.Open(document.View());
        // Parse looks at the current token and does not fetch the first one itself, so the reader
        // must already stand on a start tag.
        ASSERT_TRUE(reader.Next());
        GlobalSettings g;
        BulletPhysicsSettings b;
        EXPECT_EQ(c.global ? g.Parse(reader) : b.Parse(reader), c.result);
        EXPECT_EQ(reader.token(), c.tokenAfter);
    }
}

// Two documents for the same key, the earlier one receiving the later one's values.
struct MergeCase {
    const char* label;
    std::string earlier;
    std::string later;
    Getter get;
    f64 expected;
};

TEST(Settings, MergeCopiesOnlyKeysTheLaterFileSet)
{
    // The cases pair a marker with a usable value for each kind of key: over an earlier 3, a
    // vertexScale of 0 changes nothing, but -2 is copied. The last two show that the receiving
    // record is filled with defaults before anything is copied, so an unset importScale in the
    // later file meets 0.01 and leaves it.
    const MergeCase cases[] = {
        {"i32 -1 not copied", Global("<enableIK>0</enableIK>"), Global("<enableIK>-1</enableIK>"), EnableIK, 0},
        {"i32 copied", Global("<enableIK>0</enableIK>"), Global("<enableIK>5</enableIK>"), EnableIK, 5},
        {"limit -1 not copied", Bullet("<rigidBodyLinearDampingLimit>0.5</rigidBodyLinearDampingLimit>"),
         Bullet("<rigidBodyLinearDampingLimit>-1</rigidBodyLinearDampingLimit>"), LinearDampingLimit, 0.5},
        {"scale 0 not copied", Global("<vertexScale>3</vertexScale>"), Global("<vertexScale>0</vertexScale>"),
         VertexScale, 3.0},
        {"negative scale copied", Global("<vertexScale>3</vertexScale>"), Global("<vertexScale>-2</vertexScale>"),
         VertexScale, -2.0},
        {"framePerSecond 0 not copied", Bullet("<framePerSecond>30</framePerSecond>"),
         Bullet("<framePerSecond>0</framePerSecond>"), FramePerSecond, 30},
        {"framePerSecond -1 not copied", Bullet("<framePerSecond>30</framePerSecond>"),
         Bullet("<framePerSecond>-1</framePerSecond>"), FramePerSecond, 30},
        {"framePerSecond not given not copied", Bullet("<framePerSecond>30</framePerSecond>"), Bullet(""),
         FramePerSecond, 30},
        {"gravityScale above 9999 not copied", Bullet("<gravityScale>5</gravityScale>"),
         Bullet("<gravityScale>99999</gravityScale>"), GravityScale, 5.0},
        {"gravityScale 10000 not copied", Bullet("<gravityScale>5</gravityScale>"),
         Bullet("<gravityScale>10000</gravityScale>"), GravityScale, 5.0},
        {"negative gravityScale copied", Bullet("<gravityScale>5</gravityScale>"),
         Bullet("<gravityScale>-3</gravityScale>"), GravityScale, -3.0},
        {"gravityScale not given not copied", Bullet("<gravityScale>5</gravityScale>"), Bullet(""), GravityScale,
         5.0},
        {"this record validated first", Global(""), Global(""), EnableIK, 1},
        {"validated default kept against unset", Global(""), Global("<importScale>0</importScale>"), ImportScale,
         0.01},
    };
    for (const MergeCase& c : cases) {
        SCOPED_TRACE(c.label);
        XMLConfig earlier, later;
        ParseText(earlier, c.earlier);
        ParseText(later, c.later);
        earlier.Merge(later);
        // There is no call to Validate in this loop, so a default such as enableIK 1 can only come
        // from Merge itself.
        EXPECT_EQ(c.get(earlier), c.expected);
    }
}

TEST(Settings, MergeTextAndWholeRecord)
{
    GlobalSettings earlier;
    earlier.morphOppaiBoneName1 = StringW(u"胸");
    GlobalSettings later;
    later.morphOppaiBoneName2 = StringW(u"頭");
    later.exportFBXFormat = StringW(u"FBX ascii (*.fbx)");
    // For text keys the marker is the empty string, so the later record's empty first name does
    // not wipe out the earlier one, while its other two texts are copied.
    earlier.Merge(later);
    EXPECT_EQ(earlier.morphOppaiBoneName1, StringW(u"胸"));
    EXPECT_EQ(earlier.morphOppaiBoneName2, StringW(u"頭"));
    EXPECT_EQ(earlier.exportFBXFormat, StringW(u"FBX ascii (*.fbx)"));

    // Merging two untouched records gives the validated defaults.
    BulletPhysicsSettings merged;
    merged.Merge(BulletPhysicsSettings());
    BulletPhysicsSettings validated;
    validated.Validate();
    // Going through the whole table shows that the merge leaves no key at its marker unless
    // Validate does the same.
    for (const SettingKey<BulletPhysicsSettings>& key : BulletPhysicsSettings::Keys())
        EXPECT_TRUE(SettingEquals(merged, validated, key)) << key.name;
}

// The dump layout: tags around one line per key, the name padded to the
// record's field width, then the value.
template <typename Record>
void CheckDumpLayout(const std::vector<std::string>& lines, const char* section, std::size_t width,
                     std::size_t keyLines)
{
    // keyLines leaves out the two section tags, hence the 2. The check is fatal because the loop
    // below indexes the lines without testing the bound.
    ASSERT_EQ(lines.size(), keyLines + 2);
    EXPECT_EQ(lines.front(), std::string("<") + section + ">");
    EXPECT_EQ(lines.back(), std::string("</") + section + ">");
    // Starts at 1 to pass the opening tag. It moves on only for keys that are dumped, so a
    // left-out key uses up no line.
    std::size_t line = 1;
    for (const SettingKey<Record>& key : Record::Keys()) {
        if (!key.dumped)
            continue;
        const std::string& text = lines[line++];
        std::string field = std::string("    ") + key.name;
        // Pads the name with spaces to the four of the indent plus the field width. The width must
        // exceed the longest name, since resize would otherwise cut it: the longest dumped
        // bulletPhysics name has 43 characters and the field 44, which leaves one space.
        field.resize(4 + width, ' ');
        // Must hold before the character after the field is looked at.
        ASSERT_GE(text.size(), field.size()) << key.name;
        EXPECT_EQ(text.substr(0, field.size()), field);
        // A number has to begin right where the field ends, so padding that is too wide fails as
        // well. Text is exempt, because an empty value leaves nothing there to look at and a name
        // may itself begin with a space.
        if (key.type != SettingType::kText) {
            EXPECT_NE(text[field.size()], ' ') << key.name;
        }
    }
}

TEST(Settings, GlobalDump)
{
    GlobalSettings g;
    g.Validate();
    // A negative other than -1 counts as a set value, so the dump must show it with its sign and
    // not as the default.
    g.enableIK = -5;
    LogCapture log;
    g.Print();
    // All 95 keys of this record are dumped, one line each.
    CheckDumpLayout<GlobalSettings>(log.lines, "globalSettings", 32, 95);
    EXPECT_TRUE(log.Contains("    vertexScale                     8.000000"));
    EXPECT_TRUE(log.Contains("    enableIK                        -5"));
    EXPECT_TRUE(log.Contains("    splitMeshVertexMorphCombineFlag 1"));
    EXPECT_TRUE(log.Contains("    morphOppaiBoneName1             上半身"));
    EXPECT_TRUE(log.Contains("    exportFBXFormat                 "));
    // Real numbers are printed with six decimals, so this default of 1/16 appears in full; a value
    // with more decimals would be rounded in the dump only.
    EXPECT_TRUE(log.Contains("    innerLockKneeClamp              0.062500"));
}

TEST(Settings, BulletDumpLeavesOutTwoKeys)
{
    BulletPhysicsSettings b;
    b.Validate();
    LogCapture log;
    b.Print();
    // The record has 38 keys, and two of them are marked as not dumped, which leaves 36 lines.
    CheckDumpLayout<BulletPhysicsSettings>(log.lines, "bulletPhysics", 44, 36);
    EXPECT_TRUE(log.Contains("    enabled                                     1"));
    EXPECT_TRUE(log.Contains("    rigidBodyIsUseForceAngularAccelerationLimit 1"));
    EXPECT_TRUE(log.Contains("    gravityScale                                10.000000"));
    // The layout check passes over such keys, so their absence is checked by name. They are left
    // out of the dump only: rigidBodyCcdMotionThreshold is still read from a file, as the first
    // table shows.
    for (const std::string& line : log.lines) {
        EXPECT_EQ(line.find("rigidBodyCcdMotionThreshold"), std::string::npos);
        EXPECT_EQ(line.find("rigidBodyShapeScale"), std::string::npos);
    }
}

} // namespace
} // namespace VELMORA
