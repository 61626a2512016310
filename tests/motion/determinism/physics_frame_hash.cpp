// Prints one hash of every bone's world transform over the first frames of
// Gene_light.pmx under 26_mortifying.vmd with physics on; two processes of
// the same binary must print the same line.
#include <cstdio>
#include <cstdlib>

#include "motion/GeneFrames.h"

int main(int argc, char** argv)
{
    using namespace VELMORA;
    if (!GeneFrames::DataPresent()) {
        std::printf("test data not present\n");
        return 77;
    }
    const u32 frames = argc > 1 ? static_cast<u32>(std::strtoul(argv[1], nullptr, 10)) : 120;
    GeneFrames run;
    if (!run.Load(true)) {
        std::fprintf(stderr, "Gene or its motion could not be read\n");
        return 1;
    }
    u64 hash = HashBoneWorlds(*run.model);
    for (u32 f = 0; f < frames; ++f) {
        run.Frame(f);
        hash = HashBoneWorlds(*run.model, hash);
    }
    std::printf("%u frames %016llx\n", frames, static_cast<unsigned long long>(hash));
    return 0;
}
