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
};

// Sorts the arguments (argument 0 is the program path). The first test that
// matches decides: "-wait", "-conf" <path>, "-o" <path>, a ".pmd"/".pmx"
// extension (first wins), a ".vmd" extension (appended); anything else is
// ignored.
CommandLine ParseCommandLine(const Array<StringW>& args);

// The paths that choose the configuration files and the outputs.
ConfigPaths ConfigPathsOf(const CommandLine& line);

} // namespace VELMORA
