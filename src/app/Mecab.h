#pragma once

#include <string>
#include <vector>

#include "prepare/MecabLibrary.h"

namespace VELMORA {

// Loads "mecab.so" from the executable's folder, else from the paths
// MecabSearchPaths gives for the system's loader configuration, the first
// usable one of them all (MecabLoadFirst). The working directory and the
// model's folder are never searched, so a library planted beside a model
// cannot run.
void MecabInitialize();

// Where a bare "mecab.so" is looked for, as the loader would look: in each of
// its search folders and those `configuration` lists, in its order
// (LibrarySearchFolders).
std::vector<std::string> MecabSearchPaths(const std::string& configuration);

// Loads the first of `paths` that holds a usable library. Each file is
// checked once, before the loader sees it: a damaged one (SharedObjectFault)
// is reported and passed over, as is a library that lacks either entry
// point; a missing file, or one reached again by another path, is passed over
// silently.
bool MecabLoadFirst(const std::vector<std::string>& paths);

// Drops the entry points and releases the library.
void MecabRelease();

} // namespace VELMORA
