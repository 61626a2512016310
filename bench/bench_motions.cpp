// One whole conversion of a model with many motions, for bench/motions.sh:
// the run's wall time, CPU time and peak memory, with the motions baked on a
// pool of a given size (1: one motion at a time).
//
//   bench_motions THREADS COUNT OUTDIR [MODEL] [MOTION.vmd ...]
//
// COUNT motions are taken from the MOTIONs in turn (default: Gene and its
// three motions from the shared test data), each copied into OUTDIR under
// its own name. THREADS 0 takes the processors the process may use.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/Entry.h"
#include "foundation/TextConvert.h"
#include "foundation/WorkerPool.h"

namespace {

double Seconds(const timeval& t)
{
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace VELMORA;
    namespace fs = std::filesystem;
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench_motions THREADS COUNT OUTDIR [MODEL] [MOTION.vmd ...]\n");
        return 2;
    }
    const u32 threads = static_cast<u32>(std::strtoul(argv[1], nullptr, 10));
    const u32 count = static_cast<u32>(std::strtoul(argv[2], nullptr, 10));
    const fs::path out = argv[3];
    const std::string data = VELMORA_BENCH_TESTDATA;
    const std::string model = argc > 4 ? argv[4] : data + "/gene/Gene_light.pmx";
    std::vector<std::string> sources;
    for (int i = 5; i < argc; ++i)
        sources.push_back(argv[i]);
    if (sources.empty())
        for (const char* name : {"26_mortifying.vmd", "02_laugh.vmd", "stand.vmd"})
            sources.push_back(data + "/gene/motion/" + name);

    fs::create_directories(out);
    Array<StringW> args;
    const auto add = [&args](const std::string& word) {
        args.PushBack(FromUtf8(word.c_str(), static_cast<u32>(word.size())));
    };
    add("velmora");
    add(model);
    for (u32 i = 0; i < count; ++i) {
        const fs::path copy = out / (std::to_string(i) + "_" + fs::path(sources[i % sources.size()]).filename().string());
        fs::copy_file(sources[i % sources.size()], copy, fs::copy_options::overwrite_existing);
        add(copy.string());
    }
    add("-o");
    add((out / "bench").string());

    WorkerPool pool(threads);
    const auto start = std::chrono::steady_clock::now();
    const int code = Run(args, stdin, &pool);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    pool.Stop();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::fprintf(stderr, "motions %u threads %u: exit %d, wall %.2f s, cpu %.2f s, peak %.0f MiB\n", count,
                 pool.GetThreadCount(), code, wall, Seconds(usage.ru_utime) + Seconds(usage.ru_stime),
                 static_cast<double>(usage.ru_maxrss) / 1024.0);
    return code;
}
