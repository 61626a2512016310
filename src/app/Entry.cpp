#include "app/Entry.h"

#include <cstring>

#include "app/CommandLine.h"
#include "app/ConfigSetup.h"
#include "app/Mecab.h"
#include "foundation/Log.h"
#include "foundation/TextConvert.h"

namespace VELMORA {
namespace {

void WaitForKey(const CommandLine& line, std::FILE* input)
{
    if (!line.waitFlag)
        return;
    LogPrintf(kLogConsole, "Press any key.");
    std::fgetc(input);
}

// A run that stops before exporting: the pool and the analysis library are
// left to process exit.
int EndEarly(const CommandLine& line, std::FILE* input)
{
    WaitForKey(line, input);
    return 1;
}

} // namespace

int Run(const Array<StringW>& args, std::FILE* input)
{
    // Usage end: nothing is created and no file is touched.
    if (args.Count() < 2) {
        LogPrintf(kLogConsole, "velmora build: %s %s", __DATE__, __TIME__);
        LogPrintf(kLogConsole, "velmora <input.pmx> <input.vmd> <input.vmd> ...");
        return 1;
    }

    MecabInitialize();

    const CommandLine line = ParseCommandLine(args);

    XMLConfig config;
    BuildConfiguration(line, config);

    // The model is read by the model subsystem; without a reader for the
    // file the run cannot go on.
    LogPrintfW(kLogConsole, u"Can't open pmd/pmx file. %s", line.modelPath.CStr());
    return EndEarly(line, input);
}

int RunMain(int argc, char** argv)
{
    Array<StringW> args;
    for (int i = 0; i < argc; ++i)
        args.PushBack(FromUtf8(argv[i], static_cast<u32>(std::strlen(argv[i]))));
    return Run(args);
}

} // namespace VELMORA
