#pragma once

#include "config/XMLConfig.h"
#include "foundation/Array.h"
#include "foundation/String.h"

namespace VELMORA {

// The paths of one run that decide which configuration files are read and
// where the outputs go. Each keeps the command line's spelling.
struct ConfigPaths {
    StringW programPath;
    StringW modelPath;
    StringW outputPath;
    StringW addedConfigPath;
};

// Builds the run's configuration: the default file (the program path with
// ".xml", else "velmora.xml" beside the executable, else in the working
// directory), then the -conf file, then the model's own ".velmora.xml",
// each merged over the one before; then validation (with a warning for each
// value given that counts as unset), the rename append, the
// dependent flags, the bake window check and the two paths; finally the dump.
void BuildConfiguration(const ConfigPaths& line, XMLConfig& config);

// Where the default file is looked for, in order: the program path with its
// extension replaced by ".xml", "velmora.xml" in the executable's folder,
// "velmora.xml" in the working directory.
Array<StringW> DefaultConfigCandidates(const StringW& programPath);

// Clears the flags whose master switch is off.
void ApplyDependentFlags(GlobalSettings& settings);

// The bake's debug window, checked once on the merged settings: a negative
// debugAnimBeginFrame (which would bake nothing) is taken as unset, and a
// begin after the end, which turns the window off, is reported.
void CheckBakeWindow(GlobalSettings& settings);

// Fixes the effective vertex scale from the model's height and divides the
// translation key thresholds by importScale. Only the configuration changes.
void ApplyEffectiveScale(XMLConfig& config, f32 modelHeight);

// The short summary logged before the exports.
void PrintConfigSummary(const XMLConfig& config);

} // namespace VELMORA
