#pragma once

#include "prepare/MecabLibrary.h"

namespace VELMORA {

// Loads "mecab.so" from the executable's folder, else through the loader's
// ordinary search. The working directory and the model's folder are never
// searched, so a library planted beside a model cannot run.
void MecabInitialize();

// Loads the library from one path (a bare name uses the loader's search).
// A library that lacks either entry point counts as not loaded.
bool MecabLoad(const char* path);

// Drops the entry points and releases the library.
void MecabRelease();

} // namespace VELMORA
