// Writes the sample character, its texture and its motion into a folder:
//   make_sample <folder>  ->  <folder>/velmora_sample.pmx, .bmp and .vmd
#include <cstdio>
#include <fstream>
#include <string>

#include "SampleCharacter.h"
#include "SampleMotion.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 1;
    }
    const std::string folder = argv[1];
    const std::vector<VELMORA::u8> texture = VELMORA::MakeSampleTexture();
    std::ofstream image(folder + "/velmora_sample.bmp", std::ios::binary | std::ios::trunc);
    image.write(reinterpret_cast<const char*>(texture.data()), static_cast<std::streamsize>(texture.size()));
    // Closing flushes the buffer, so a write that fails only at that point still shows in the
    // stream state tested next.
    image.close();
    // The chain stops at the first failure: a bad texture skips character and motion, and files
    // written before it stay. The stream creates no folder, so the folder must exist beforehand.
    if (!image || !VELMORA::MakeSampleCharacter().WriteFile(folder + "/velmora_sample.pmx")
        || !VELMORA::MakeSampleMotion().WriteFile(folder + "/velmora_sample.vmd")) {
        std::fprintf(stderr, "make_sample: cannot write into %s\n", folder.c_str());
        return 1;
    }
    return 0;
}
