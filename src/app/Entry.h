#pragma once

#include <cstdio>
#include <functional>

#include "foundation/Array.h"
#include "foundation/String.h"

namespace VELMORA {

class WorkerPool;

// One conversion: sorts the command line, reads the configuration, model and
// motions, and writes every output. Returns the exit code (0 or 1). `input` is
// where "-wait" reads its key. `bakePool` bakes the motions (as many side by
// side as it has threads); the process-wide pool when null. `beforeBake`,
// when set, is called once the model and motions are read, just before the
// motions are baked (tests change files there).
int Run(const Array<StringW>& args, std::FILE* input = stdin, WorkerPool* bakePool = nullptr,
        const std::function<void()>& beforeBake = {});

// The process entry: UTF-8 arguments become UTF-16 for the program's logic.
int RunMain(int argc, char** argv);

} // namespace VELMORA
