/*
 * Builds whole configurations from real files in scratch folders and checks the merged record, the
 * output path and the captured log. Line supplies the paths, and BuildConfiguration lays the
 * default, added and model files over each other, so a key set by a later file wins. The fixture
 * gives every test an empty working directory, because that is the last place searched for a
 * default file. The tests from DependentFlags on mostly call single steps on a validated record
 * instead. A LogCapture has to exist before the call whose lines it checks.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "foundation/Path.h"

#include "config/ConfigSetup.h"
#include "support/LogCapture.h"
#include "config/ConfigTestSupport.h"

namespace VELMORA {
namespace {

std::string Config(const std::string& body)
{
    return "<VELMORAConfig>" + body + "</VELMORAConfig>";
}

// Builds a list with one entry. The target name is the same for every entry, so checks can tell
// entries apart only by their "from" name.
std::string Renames(const char* list, const char* from)
{
    return std::string("<") + list + "><Rename><from>" + from + "</from><to>x</to></Rename></" + list + ">";
}

class ConfigSetup : public InEmptyWorkingDirectory {};

// The program path lies in a folder that does not exist, so no default file is found through it
// unless a test replaces it. An empty conf or output stands for an argument that was not given.
ConfigPaths Line(const std::string& model, const std::string& conf = "", const std::string& output = "")
{
    ConfigPaths line;
    line.programPath = Wide("/nonexistent/velmora");
    line.modelPath = Wide(model);
    line.addedConfigPath = Wide(conf);
    line.outputPath = Wide(output);
    return line;
}

TEST_F(ConfigSetup, MergesAddedAndModelFilesOverTheDefaults)
{
    ScratchFolder dir;
    ASSERT_TRUE(dir.Ok());
    const std::string added = dir.Write("added.xml",
        Config("<globalSettings><vertexScale>2.0</vertexScale><enableIK>0</enableIK></globalSettings>"
               + Renames("renameList", "A") + Renames("morphRenameList", "B")));
    const std::string model = dir.Write("m.pmx", "");
    dir.Write("m.velmora.xml",
        Config("<globalSettings><vertexScale>0</vertexScale><ikLoopMinIterations>3</ikLoopMinIterations>"
               "</globalSettings>" + Renames("renameList", "C") + Renames("morphRenameList", "D")));

    LogCapture log;
    XMLConfig config;
    BuildConfiguration(Line(model, added), config);

    const GlobalSettings& s = config.globalSettings;
    EXPECT_EQ(s.vertexScale, 2.0); // a later 0 means unset and leaves it
    EXPECT_EQ(s.enableIK, 0);
    EXPECT_EQ(s.ikLoopMinIterations, 3);
    // Neither file sets importScale, so this value comes from the built-in defaults.
    EXPECT_EQ(s.importScale, 0.01);
    // Lists are joined, not replaced: A comes from the added file and C from the model's own file.
    ASSERT_EQ(config.renameList.Count(), 2u);
    std::vector<std::string> morphs;
    for (const Rename& r : config.morphRenameList)
        morphs.push_back(Utf8(r.from));
    // The morph entries of both files come first, in merge order, and the renameList entries
    // follow them. The order shows that the lists are joined after the last merge: joining them
    // file by file would give B, A, D, C.
    EXPECT_EQ(morphs, (std::vector<std::string>{"B", "D", "A", "C"}));
    EXPECT_EQ(Utf8(config.fileName), model);
    // No output path was given, so it is derived from the model path. Cutting 4 characters removes
    // ".pmx", and "m.pmx" becomes "m.fbx" in the same folder.
    EXPECT_EQ(Utf8(config.outputPath), model.substr(0, model.size() - 4) + ".fbx");
    // No default file: not beside the program path, the test program or
    // in the (empty) working directory.
    EXPECT_TRUE(log.Contains("[Error] Can't open default config file. velmora.xml"));
    EXPECT_TRUE(log.Contains("*** XMLConfig"));
    EXPECT_TRUE(log.Contains("<VELMORAConfig>"));
}

TEST_F(ConfigSetup, TheModelFileIsNotMergedTwiceWhenItIsTheAddedFile)
{
    ScratchFolder dir;
    ASSERT_TRUE(dir.Ok());
    const std::string model = dir.Write("m.pmx", "");
    const std::string own = dir.Write("m.velmora.xml", Config(Renames("renameList", "A")));
    const std::string dirPath = own.substr(0, own.rfind('/'));
    // Three spellings of one file.
    for (const std::string& conf : {own, dirPath + "/./m.velmora.xml", dirPath + "//m.velmora.xml"}) {
        LogCapture log;
        XMLConfig config;
        BuildConfiguration(Line(model, conf), config);
        // A list is what reveals a double merge: entries are appended, so a second pass would give
        // 2, while a plain key would only be set to the same value again.
        EXPECT_EQ(config.renameList.Count(), 1u) << conf;
    }
}

TEST_F(ConfigSetup, UnreadableFilesAreReportedAndSkipped)
{
    ScratchFolder dir;
    ASSERT_TRUE(dir.Ok());
    const std::string model = dir.Write("m.pmx", "");
    const std::string own = dir.Write("m.velmora.xml", ""); // opens, cannot be read
    LogCapture log;
    XMLConfig config;
    BuildConfiguration(Line(model, "/nonexistent/a.xml", "/out/x"), config);
    EXPECT_TRUE(log.Contains("Can't open adding config file. /nonexistent/a.xml"));
    EXPECT_TRUE(log.Contains("Can't open model config file. " + own));
    // An output path that was given is kept as it stands, even without an extension.
    EXPECT_EQ(Utf8(config.outputPath), "/out/x");
    EXPECT_EQ(config.globalSettings.vertexScale, 8.0);
}

TEST_F(ConfigSetup, AMissingModelFileIsSkippedSilently)
{
    LogCapture log;
    XMLConfig config;
    // Having no file of its own is normal for a model, so nothing is logged, unlike the file above
    // that exists but cannot be read.
    BuildConfiguration(Line("/nonexistent/m.pmx"), config);
    for (const std::string& line : log.lines)
        EXPECT_EQ(line.find("model config"), std::string::npos) << line;
}

// The default file: the program path with ".xml", else "velmora.xml"
// beside the executable, else in the working directory; the first found is
// the only one read.
TEST_F(ConfigSetup, TheDefaultFileIsSearchedInItsOrder)
{
    const std::string setting = "<globalSettings><vertexScale>%</vertexScale></globalSettings>";
    // Puts the scale in place of the one "%" character, so each candidate file carries a number
    // that shows which of them was read.
    const auto withScale = [&](const char* scale) {
        std::string text = setting;
        text.replace(text.find('%'), 1, scale);
        return Config(text);
    };
    ScratchFolder programDir;
    ASSERT_TRUE(programDir.Ok());
    const std::string program = programDir.Path("tool.bin");

    ConfigPaths line = Line("/nonexistent/m.pmx");
    // The program file itself is never created; the search needs only its path.
    line.programPath = Wide(program);
    {
        LogCapture log;
        XMLConfig config;
        workingDir.Write("velmora.xml", withScale("3"));
        BuildConfiguration(line, config);
        EXPECT_EQ(config.globalSettings.vertexScale, 3.0);
        EXPECT_FALSE(log.Contains("[Error] Can't open default config file. velmora.xml"));
    }
    {
        LogCapture log;
        XMLConfig config;
        // The working directory still holds the file with 3, so reading 5 proves that the file
        // named after the program is preferred.
        programDir.Write("tool.xml", withScale("5"));
        BuildConfiguration(line, config);
        EXPECT_EQ(config.globalSettings.vertexScale, 5.0);
    }
    // The executable's folder comes between the two; the test program has
    // no "velmora.xml" beside it, so only the place is checked.
    EXPECT_EQ(Utf8(DefaultConfigCandidates(Wide(program))[1]), Utf8(GetModuleDirectory()) + "/velmora.xml");
    // The extension is replaced, not added to: "tool.bin" leads to "tool.xml".
    EXPECT_EQ(Utf8(DefaultConfigCandidates(Wide(program))[0]), programDir.Path("tool.xml"));
    EXPECT_EQ(Utf8(DefaultConfigCandidates(Wide(program))[2]), "velmora.xml");
}

TEST_F(ConfigSetup, ConfigurationFilesThatAreNoRegularFilesAreNotOpened)
{
    // A FIFO would block the run for ever.
    const std::string model = workingDir.Write("m.pmx", "");
    const std::string fifo = workingDir.Path("m.velmora.xml");
    const std::string added = workingDir.Path("added.xml");
    // Opening a FIFO for reading waits until some process opens it for writing, and none does
    // here. The kind of file must therefore be known before it is opened.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(added.c_str(), 0600), 0);
    LogCapture log;
    XMLConfig config;
    BuildConfiguration(Line(model, added), config);
    EXPECT_TRUE(log.Contains("Can't open adding config file. " + added));
    // The model's FIFO counts as a missing file and is passed over in silence, while the added
    // file was asked for by name and is reported.
    for (const std::string& l : log.lines)
        EXPECT_EQ(l.find("model config"), std::string::npos) << l;
    std::remove(fifo.c_str());
    std::remove(added.c_str());
}

TEST_F(ConfigSetup, DependentFlags)
{
    GlobalSettings s;
    // Validation comes first so that the flags hold their defaults instead of the unset marker -1.
    // The zeros checked below then come from the three master switches cleared after it.
    s.Validate();
    s.enableIKInnerLockFlag = 0;
    s.enableIKMuscleFlag = 0;
    s.bone4HumanoidFlag = 0;
    ApplyDependentFlags(s);
    for (i32 flag : {s.enableIKInnerLockKneeFlag, s.enableIKMuscleHipFlag, s.enableIKMuscleFootFlag,
                     s.bodyBone4Humanoid, s.armBone4Humanoid, s.handBone4Humanoid,
                     s.handBone4HumanoidModThumb0, s.legBone4Humanoid, s.headBone4Humanoid})
        EXPECT_EQ(flag, 0);

    GlobalSettings on;
    on.Validate();
    ApplyDependentFlags(on);
    EXPECT_EQ(on.enableIKInnerLockKneeFlag, 0); // its master switch defaults to off
    EXPECT_EQ(on.legBone4Humanoid, 1);
}

// A negative begin would bake nothing: it is taken as unset. A begin after
// the end turns the window off, which is said.
TEST_F(ConfigSetup, BakeWindow)
{
    // The begin is corrected before it is compared with the end. With -5 and -7 it first becomes
    // 0, and 0 is still after -7, so the second warning quotes 0 and not -5. Equal frames, as in
    // 20 and 20, are a valid window.
    const struct {
        i32 begin, end;
        i32 beginAfter;
        std::vector<std::string> warnings;
    } cases[] = {
        {10, 20, 10, {}},
        {0, 0, 0, {}},
        {20, 20, 20, {}},
        {-5, 20, 0, {"[Warning] debugAnimBeginFrame -5 is below 0; it is taken as unset (0)."}},
        {30, 20, 30,
         {"[Warning] debugAnimBeginFrame 30 is after debugAnimEndFrame 20; the whole motion is baked."}},
        {-5, -7, 0,
         {"[Warning] debugAnimBeginFrame -5 is below 0; it is taken as unset (0).",
          "[Warning] debugAnimBeginFrame 0 is after debugAnimEndFrame -7; the whole motion is baked."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.begin) + " .. " + std::to_string(c.end));
        GlobalSettings s;
        s.Validate();
        s.debugAnimBeginFrame = c.begin;
        s.debugAnimEndFrame = c.end;
        LogCapture log;
        CheckBakeWindow(s);
        EXPECT_EQ(s.debugAnimBeginFrame, c.beginAfter);
        // The end is left alone even when the window is off, so a begin after the end is itself
        // the state that means the whole motion.
        EXPECT_EQ(s.debugAnimEndFrame, c.end);
        EXPECT_EQ(log.lines, c.warnings);
    }

    // The run checks the merged settings once, before the dump.
    workingDir.Write("velmora.xml", "<VELMORAConfig><globalSettings><debugAnimBeginFrame>-3</debugAnimBeginFrame>"
                                    "</globalSettings></VELMORAConfig>");
    LogCapture log;
    XMLConfig config;
    BuildConfiguration(Line(workingDir.Write("m.pmx", ""), ""), config);
    EXPECT_EQ(config.globalSettings.debugAnimBeginFrame, 0);
    EXPECT_TRUE(log.Contains("[Warning] debugAnimBeginFrame -3 is below 0; it is taken as unset (0)."));
    EXPECT_TRUE(log.Contains("    debugAnimBeginFrame             0"));
}

TEST_F(ConfigSetup, EffectiveScale)
{
    // The expected scale is byHeight / height * 0.01 / importScale, and the threshold factor is 1
    // / importScale. For 160, 0.02 and height 20 this gives 8 * 0.5 = 4 and a factor of 50. The
    // vertexScale given in a case survives only where byHeight is 0.
    struct Case {
        f64 byHeight, importScale, vertexScale;
        f32 height;
        f64 scale, thresholdFactor;
    };
    const Case cases[] = {
        {160, 0.01, 8, 20, 8.0, 100},
        {160, 0.02, 8, 20, 4.0, 50},
        {160, 0.01, 8, 0, 160.0, 100},   // no height: counts as 1
        {0, 0.02, 3, 20, 3.0, 50},       // no target height: scale kept
        {160, -1, 8, 20, 8.0, 1},        // negative importScale: no factor
        {-160, 0.01, 8, 20, -8.0, 100},  // a negative target stays negative
    };
    for (const Case& c : cases) {
        XMLConfig config;
        config.globalSettings.Validate();
        config.globalSettings.vertexScaleByHeight = c.byHeight;
        config.globalSettings.importScale = c.importScale;
        config.globalSettings.vertexScale = c.vertexScale;
        ApplyEffectiveScale(config, c.height);
        SCOPED_TRACE(testing::Message() << c.byHeight << " " << c.importScale << " " << c.height);
        EXPECT_DOUBLE_EQ(config.globalSettings.vertexScale, c.scale);
        // Only the two translation thresholds follow the import scale: with a factor of 50 the
        // first becomes 0.1. The rotation threshold is an angle and keeps its value.
        EXPECT_DOUBLE_EQ(config.globalSettings.animKeyTranslationEpsilon1, 0.002 * c.thresholdFactor);
        EXPECT_DOUBLE_EQ(config.globalSettings.animKeyTranslationEpsilon2, 0.003 * c.thresholdFactor);
        EXPECT_DOUBLE_EQ(config.globalSettings.animKeyRotationEpsilon1, 0.02);
    }
}

TEST_F(ConfigSetup, Summary)
{
    XMLConfig config;
    config.globalSettings.Validate();
    config.bulletPhysics.Validate();
    LogCapture log;
    PrintConfigSummary(config);
    // The whole log is compared, so an extra or missing line fails too. Values start after 19
    // characters; real numbers have six decimals and integers none.
    const std::vector<std::string> expected = {
        "-------- XMLConfig --------------", "VertexScale        8.000000", "FramePerSecond     60",
        "GravityScale       10.000000",      "BodyBone4Humanoid  1",        "LegBone4Humanoid   1",
        "ArmBone4Humanoid   1",              "HandBone4Humanoid  1",        "---------------------------------",
    };
    EXPECT_EQ(log.lines, expected);
}

} // namespace
} // namespace VELMORA
