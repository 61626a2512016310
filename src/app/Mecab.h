#pragma once

#include "app/LoaderConfiguration.h"
#include "prepare/MecabLibrary.h"

namespace VELMORA {

// Loads "mecab.so" from the executable's folder, else from the loader's
// search folders and those its configuration lists. The working directory
// and the model's folder are never searched, so a library planted beside a
// model cannot run.
void MecabInitialize();

// Loads the library from one path; a bare name is looked for in the loader's
// search folders and those `configuration` lists (LibrarySearchFolders).
// Each file is checked once, before the loader sees it: a damaged one
// (SharedObjectFault) is reported and treated as missing, as is a library
// that lacks either entry point.
bool MecabLoad(const char* path, const char* configuration = kLoaderConfiguration);

// Drops the entry points and releases the library.
void MecabRelease();

} // namespace VELMORA
