/*
 * Builds the run's configuration in layers: the first default file that loads, then an added file,
 * then one named after the model, each later one merged over what is there. BuildConfiguration
 * then validates the result, settles the flags that depend on others, sets the paths and prints it
 * all. ApplyEffectiveScale is a step of its own because it needs the model's height; it changes
 * the settings in place, so a second call would scale the epsilons again.
 */
#include "config/ConfigSetup.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "foundation/Log.h"
#include "foundation/Path.h"
#include "foundation/TextConvert.h"

namespace VELMORA {
namespace {

// The suffix replaces the extension: "a/m.pmx" with ".fbx" gives "a/m.fbx".
StringW WithSuffix(const StringW& path, const char16_t* suffix)
{
    StringW result = RemoveExtension(path);
    result.Append(suffix);
    return result;
}

} // namespace

Array<StringW> DefaultConfigCandidates(const StringW& programPath)
{
    // The order is the precedence: the file named after the program, velmora.xml in the module's
    // folder, then velmora.xml in the working directory. The first that loads is used alone; they
    // are not merged.
    Array<StringW> candidates;
    candidates.PushBack(WithSuffix(programPath, u".xml"));
    candidates.PushBack(JoinPath(GetModuleDirectory(), StringW(u"velmora.xml")));
    candidates.PushBack(StringW(u"velmora.xml"));
    return candidates;
}

namespace {

bool LoadDefaultFile(const ConfigPaths& line, XMLConfig& config)
{
    for (const StringW& path : DefaultConfigCandidates(line.programPath))
        if (!path.Empty() && config.Load(path))
            return true;
    return false;
}

// Whether two spellings name one file: "./m.velmora.xml" and "m.velmora.xml"
// must not be merged twice.
bool SameFile(const StringW& a, const StringW& b)
{
    if (a == b)
        return true;
    std::error_code error;
    const std::filesystem::path pa(PathToNative(a).CStr());
    const std::filesystem::path pb(PathToNative(b).CStr());
    // With an error code this reports failure instead of throwing. When neither path exists the
    // files count as different, and the caller's open test then turns the missing one away.
    const bool same = std::filesystem::equivalent(pa, pb, error);
    return !error && same;
}

// Only a regular file counts: a FIFO would block the run.
bool CanOpenForReading(const StringW& path)
{
    std::FILE* file = OpenRegularFile(path);
    if (!file)
        return false;
    std::fclose(file);
    return true;
}

} // namespace

// Clears the detail flags under a main flag that is 0 and never turns one on. It must run on
// validated settings, since it tests the main flags' final values.
void ApplyDependentFlags(GlobalSettings& s)
{
    if (s.enableIKInnerLockFlag == 0)
        s.enableIKInnerLockKneeFlag = 0;
    if (s.enableIKMuscleFlag == 0) {
        s.enableIKMuscleHipFlag = 0;
        s.enableIKMuscleFootFlag = 0;
    }
    if (s.bone4HumanoidFlag == 0) {
        s.bodyBone4Humanoid = 0;
        s.armBone4Humanoid = 0;
        s.handBone4Humanoid = 0;
        s.handBone4HumanoidModThumb0 = 0;
        s.legBone4Humanoid = 0;
        s.headBone4Humanoid = 0;
    }
}

void CheckBakeWindow(GlobalSettings& s)
{
    if (s.debugAnimBeginFrame < 0) {
        LogPrintf(kLogConsole, "[Warning] debugAnimBeginFrame %d is below 0; it is taken as unset (0).",
                  s.debugAnimBeginFrame);
        s.debugAnimBeginFrame = 0;
    }
    // Compared after the reset above, so begin -5 with end 0 gives the first warning only. Begin
    // 20 with end 10 is reported here, and both values stay as they are.
    if (s.debugAnimBeginFrame > s.debugAnimEndFrame)
        LogPrintf(kLogConsole,
                  "[Warning] debugAnimBeginFrame %d is after debugAnimEndFrame %d; the whole motion is baked.",
                  s.debugAnimBeginFrame, s.debugAnimEndFrame);
}

void BuildConfiguration(const ConfigPaths& line, XMLConfig& config)
{
    // Without a default file the build goes on with config as it was passed in, and the files
    // below still apply.
    if (!LoadDefaultFile(line, config))
        LogPrintfW(kLogConsole, u"[Error] Can't open default config file. %s", u"velmora.xml");

    if (!line.addedConfigPath.Empty()) {
        XMLConfig added;
        if (added.Load(line.addedConfigPath))
            config.Merge(added);
        else
            LogPrintfW(kLogConsole, u"Can't open adding config file. %s", line.addedConfigPath.CStr());
    }

    const StringW modelConfigPath = WithSuffix(line.modelPath, u".velmora.xml");
    const bool isAddedFile = !line.addedConfigPath.Empty() && SameFile(modelConfigPath, line.addedConfigPath);
    // A model without a configuration of its own is passed over silently; the message below is for
    // a file that opens but does not load.
    if (!isAddedFile && CanOpenForReading(modelConfigPath)) {
        XMLConfig own;
        if (own.Load(modelConfigPath))
            config.Merge(own);
        else
            LogPrintfW(kLogConsole, u"Can't open model config file. %s", modelConfigPath.CStr());
    }

    // Validation follows the last merge because BulletPhysicsSettings::Merge clamps before it
    // overlays, which leaves the newest values unchecked. The flag and bake window steps below
    // rely on the values settled here.
    config.globalSettings.Validate();
    config.bulletPhysics.Validate();
    config.ReportUnsetValues();
    config.AppendRenamesToMorphRenames();
    ApplyDependentFlags(config.globalSettings);
    CheckBakeWindow(config.globalSettings);

    config.fileName = line.modelPath;
    config.outputPath = line.outputPath.Empty() ? WithSuffix(line.modelPath, u".fbx") : line.outputPath;

    LogPrintf(kLogConsole, "*** XMLConfig");
    config.Print();
}

void ApplyEffectiveScale(XMLConfig& config, f32 modelHeight)
{
    GlobalSettings& s = config.globalSettings;
    if (s.vertexScaleByHeight != 0.0) {
        f64 height = modelHeight;
        // Written as a negation so that NaN, which fails every comparison, also takes the
        // fallback, along with zero and negative heights.
        if (!(height > 2.220446049250313e-16))
            height = 1.0;
        // For vertexScaleByHeight 1.6 and height 20 this is 0.08; an importScale of 0.1 then
        // multiplies it by 0.01 / 0.1, giving 0.008.
        f64 scale = s.vertexScaleByHeight / height;
        if (s.importScale > 0.0)
            scale *= 0.01 / s.importScale;
        s.vertexScale = scale;
    }
    // The translation epsilons grow as importScale shrinks: 0.01 gives a factor of 100, so 0.001
    // becomes 0.1. This applies even when vertexScale was left alone, and an importScale of 0 or
    // less skips the division.
    if (s.importScale > 0.0) {
        const f64 factor = 1.0 / s.importScale;
        s.animKeyTranslationEpsilon1 *= factor;
        s.animKeyTranslationEpsilon2 *= factor;
    }
}

void PrintConfigSummary(const XMLConfig& config)
{
    const GlobalSettings& s = config.globalSettings;
    LogPrintf(kLogConsole, "-------- XMLConfig --------------");
    // Shows the computed scale only if ApplyEffectiveScale has already run on this config; before
    // that it is the configured one.
    LogPrintf(kLogConsole, "VertexScale        %f", s.vertexScale);
    LogPrintf(kLogConsole, "FramePerSecond     %d", config.bulletPhysics.framePerSecond);
    LogPrintf(kLogConsole, "GravityScale       %f", config.bulletPhysics.gravityScale);
    LogPrintf(kLogConsole, "BodyBone4Humanoid  %d", s.bodyBone4Humanoid);
    LogPrintf(kLogConsole, "LegBone4Humanoid   %d", s.legBone4Humanoid);
    LogPrintf(kLogConsole, "ArmBone4Humanoid   %d", s.armBone4Humanoid);
    LogPrintf(kLogConsole, "HandBone4Humanoid  %d", s.handBone4Humanoid);
    LogPrintf(kLogConsole, "---------------------------------");
}

} // namespace VELMORA
