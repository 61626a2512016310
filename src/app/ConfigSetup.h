#pragma once

#include "app/CommandLine.h"
#include "app/XMLConfig.h"

namespace VELMORA {

// Builds the run's configuration: the default file (the program path with
// ".xml", else "velmora.xml" beside the executable, else in the working
// directory), then the -conf file, then the model's own ".velmora.xml",
// each merged over the one before; then validation, the rename append, the
// dependent flags and the two paths; finally the dump.
void BuildConfiguration(const CommandLine& line, XMLConfig& config);

// Clears the flags whose master switch is off.
void ApplyDependentFlags(GlobalSettings& settings);

// Fixes the effective vertex scale from the model's height and divides the
// translation key thresholds by importScale. Only the configuration changes.
void ApplyEffectiveScale(XMLConfig& config, f32 modelHeight);

// The short summary logged before the exports.
void PrintConfigSummary(const XMLConfig& config);

} // namespace VELMORA
