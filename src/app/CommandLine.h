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
    // second model, "dance.vmd.bak"), in command-line order.
    Array<StringW> ignoredArguments;
};

// Sorts the arguments (argument 0 is the program path). The first test that
// matches decides: "-wait", "-conf" <path>, "-o" <path>, a ".pmd"/".pmx"
// extension (first wins), a ".vmd" extension (appended); anything else is
// ignored and kept in `ignoredArguments`.
CommandLine ParseCommandLine(const Array<StringW>& args);

// One warning line naming every ignored argument, so that a motion typed
// wrong is not dropped without a word; nothing when there is none.
void ReportIgnoredArguments(const CommandLine& line);

// The paths that choose the configuration files and the outputs.
ConfigPaths ConfigPathsOf(const CommandLine& line);

} // namespace VELMORA
