#pragma once

#include "config/ConfigSetup.h"
#include "foundation/Array.h"
#include "foundation/String.h"

namespace VELMORA {

// What the command line asks of one run. Paths keep the argument's spelling.
struct CommandLine {
    StringW programPath;
    StringW modelPath;
    StringW outputPath;
    StringW addedConfigPath;
    u8 waitFlag = 0;
    Array<StringW> motionPaths;
    // Arguments that are neither an option, the model nor a motion (a
    // second model, "dance.vmd.bak"), in command-line order; a "-o" or
    // "-conf" with no argument after it comes last.
    Array<StringW> ignoredArguments;
    // The last ignored argument is an option whose value is missing.
    u8 lastLacksValue = 0;
};

// Sorts the arguments (argument 0 is the program path). The first test that
// matches decides: "-wait", "-conf" <path>, "-o" <path>, a ".pmd"/".pmx"
// extension (first wins), a ".vmd" extension (appended); anything else, and
// a last "-conf" or "-o", is ignored and kept in `ignoredArguments`.
CommandLine ParseCommandLine(const Array<StringW>& args);

// A warning naming every ignored argument, so that a motion typed wrong or
// an output path left off is not dropped without a word; nothing when there
// is none. One line when the names fit on one (kLogLineUnits); otherwise as
// many lines as they take, each with the same opening, an argument too long
// for a line of its own cut across lines.
void ReportIgnoredArguments(const CommandLine& line);

// The paths that choose the configuration files and the outputs.
ConfigPaths ConfigPathsOf(const CommandLine& line);

} // namespace VELMORA
