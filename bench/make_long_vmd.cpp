// A motion as long as the caller wants with almost nothing in it: two keys
// on the センター bone, at frame 0 and at LAST_FRAME, so that a bake of it
// costs its frames and its tracks and little else. At LAST_FRAME 1048575 it
// is as long as a bake may be; a tiny model then shows what the recording
// costs per frame, and Gene at 30000 a long bake of a real model.
//
//   make_long_vmd OUT.vmd LAST_FRAME

#include <cstdio>
#include <cstdlib>

#include "support/VmdBuilder.h"

using namespace VELMORA;

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_long_vmd OUT.vmd LAST_FRAME\n");
        return 2;
    }
    const u32 last = static_cast<u32>(std::strtoul(argv[2], nullptr, 10));
    VmdBuilder vmd;
    VmdBuilder::BoneKey key;
    key.name = "\x83\x5A\x83\x93\x83\x5E\x81\x5B"; // センター in Shift-JIS
    vmd.bones.push_back(key);
    key.frame = last;
    key.position = {0.0f, 2.0f, 5.0f};
    key.rotation = {0.0f, 0.38268343f, 0.0f, 0.92387953f}; // 45 degrees about y
    vmd.bones.push_back(key);
    if (!vmd.WriteFile(argv[1])) {
        std::fprintf(stderr, "make_long_vmd: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
