#include "app/CommandLine.h"

#include "foundation/Log.h"
#include "foundation/Path.h"

namespace VELMORA {

CommandLine ParseCommandLine(const Array<StringW>& args)
{
    CommandLine line;
    if (args.Count() > 0)
        line.programPath = args[0];
    for (u32 i = 1; i < args.Count(); ++i) {
        const StringW& arg = args[i];
        if (IsEqual(arg, u"-wait")) {
            line.waitFlag = 1;
            continue;
        }
        if (IsEqual(arg, u"-conf")) {
            if (i + 1 < args.Count())
                line.addedConfigPath = args[++i];
            continue;
        }
        if (IsEqual(arg, u"-o")) {
            if (i + 1 < args.Count())
                line.outputPath = args[++i];
            continue;
        }
        const StringW extension = ToLowerASCII(GetFileExtension(arg));
        if (IsEqual(extension, u".pmd") || IsEqual(extension, u".pmx")) {
            if (line.modelPath.Empty())
                line.modelPath = arg;
            else
                line.ignoredArguments.PushBack(arg);
        } else if (IsEqual(extension, u".vmd")) {
            line.motionPaths.PushBack(arg);
        } else {
            line.ignoredArguments.PushBack(arg);
        }
    }
    return line;
}

void ReportIgnoredArguments(const CommandLine& line)
{
    if (line.ignoredArguments.Empty())
        return;
    StringW names;
    for (const StringW& arg : line.ignoredArguments) {
        names.Append(u" \"");
        names.AppendRange(arg);
        names.Append(u"\"");
    }
    LogPrintfW(kLogConsole,
               u"[Warning] Arguments ignored (neither an option, the first .pmd/.pmx model nor a .vmd motion):%s",
               names.CStr());
}

ConfigPaths ConfigPathsOf(const CommandLine& line)
{
    return ConfigPaths{line.programPath, line.modelPath, line.outputPath, line.addedConfigPath};
}

} // namespace VELMORA
