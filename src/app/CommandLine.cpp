/*
 * One pass over the arguments sorts them into a CommandLine, which the other two functions only
 * read: one reports the arguments set aside, the other passes the four single paths on for
 * configuration. No path is opened here, so a model or motion is told by its extension alone.
 */
#include "app/CommandLine.h"

#include <algorithm>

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
        const bool conf = IsEqual(arg, u"-conf");
        if (conf || IsEqual(arg, u"-o")) {
            // The next argument is taken as the value whatever it looks like: "-o -wait" sets
            // outputPath to "-wait" and leaves waitFlag 0. A repeated option overwrites the
            // earlier value.
            if (i + 1 < args.Count()) {
                (conf ? line.addedConfigPath : line.outputPath) = args[++i];
            } else {
                // Reached only at the end of the arguments, so this entry stays last in the list,
                // as lastLacksValue requires.
                line.ignoredArguments.PushBack(arg);
                line.lastLacksValue = 1;
            }
            continue;
        }
        // Lowercased for the comparison only: "Walk.VMD" counts as a motion and is stored
        // unchanged.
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
    static constexpr char16_t kOpening[] =
        u"[Warning] Arguments ignored (neither an option, the first .pmd/.pmx model nor a .vmd motion):";
    StringW text(kOpening);
    bool named = false; // `text` holds something past the opening
    const auto flush = [&] {
        LogPrintfW(kLogConsole, u"%s", text.CStr());
        text = StringW(kOpening);
        named = false;
    };
    for (u32 a = 0; a < line.ignoredArguments.Count(); ++a) {
        StringW name(u" \"");
        name.AppendRange(line.ignoredArguments[a]);
        name.Append(u"\"");
        if (line.lastLacksValue && a + 1 == line.ignoredArguments.Count())
            name.Append(u" (the last argument: its value is missing)");
        // Without the test of `named`, an overlong name would first send out a line holding
        // nothing but the opening.
        if (named && text.Length() + name.Length() > kLogLineUnits)
            flush();
        // A name too long for any line goes on as many as it takes, never
        // parting the two units of a surrogate pair.
        const char16_t* units = name.CStr();
        u32 left = name.Length();
        while (left > 0) {
            // The subtraction cannot wrap while the opening is shorter than kLogLineUnits, since
            // no append goes past that limit. The loop also needs room for two units after the
            // opening, or a surrogate pair would never fit and it would flush forever.
            u32 take = std::min(left, kLogLineUnits - text.Length());
            if (take > 0 && take < left && units[take - 1] >= 0xD800 && units[take - 1] <= 0xDBFF)
                --take;
            if (take == 0) {
                flush();
                continue;
            }
            text.Append(units, static_cast<i32>(take));
            named = true;
            units += take;
            left -= take;
        }
    }
    if (named)
        flush();
}

ConfigPaths ConfigPathsOf(const CommandLine& line)
{
    // Filled by position: the arguments share one type, so the compiler cannot tell a swapped
    // pair.
    return ConfigPaths{line.programPath, line.modelPath, line.outputPath, line.addedConfigPath};
}

} // namespace VELMORA
