#pragma once

#include "prepare/MecabLibrary.h"

namespace VELMORA {

// Loads "mecab.so" from the executable's folder, else through the loader's
// ordinary search. The working directory and the model's folder are never
// searched, so a library planted beside a model cannot run.
void MecabInitialize();

// Loads the library from one path; a bare name is looked for in the loader's
// search folders. Each file is checked before the loader sees it: a damaged
// one (SharedObjectFault) is reported and treated as missing, as is a
// library that lacks either entry point.
bool MecabLoad(const char* path);

// Drops the entry points and releases the library.
void MecabRelease();

} // namespace VELMORA
