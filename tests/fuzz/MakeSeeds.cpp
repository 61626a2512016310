// Writes the seed corpus of the fuzz targets: small complete models from the
// test builders, in the layouts the readers tell apart.
#include <cstdio>
#include <string>

#include "support/PmdBuilder.h"
#include "support/PmxBuilder.h"
#include "support/VmdBuilder.h"

int main(int argc, char** argv)
{
    using namespace VELMORA;
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <pmd seed folder> <pmx seed folder> <vmd seed folder>\n", argv[0]);
        return 1;
    }
    const std::string pmd = argv[1];
    const std::string pmx = argv[2];
    const std::string vmd = argv[3];
    // Each write stands to the left of && below, so it runs even after an earlier one failed, and
    // one failure still makes the exit code 1.
    bool ok = true;

    PmdBuilder full = PmdBuilder::Small();
    PmdBuilder basic = full;
    basic.englishNames = false;
    ok = full.WriteFile(pmd + "/small.pmd") && ok;
    ok = basic.WriteFile(pmd + "/basic.pmd") && ok;

    PmxBuilder small = PmxBuilder::Small();
    ok = small.WriteFile(pmx + "/small.pmx") && ok;
    // Copied from the small model so that only the encoding, index sizes, version and soft body
    // section differ.
    PmxBuilder wide = small;
    wide.encoding = 1;
    wide.vertexIndexSize = wide.textureIndexSize = wide.materialIndexSize = 4;
    wide.boneIndexSize = wide.morphIndexSize = wide.rigidBodyIndexSize = 4;
    wide.version = 2.1f;
    wide.softBodySection = true;
    ok = wide.WriteFile(pmx + "/utf8_index4.pmx") && ok;
    PmxBuilder narrow = small;
    narrow.vertexIndexSize = narrow.boneIndexSize = narrow.morphIndexSize = narrow.rigidBodyIndexSize = 1;
    for (PmxBuilder::Vertex& v : narrow.vertices)
        v.kind = 4;
    ok = narrow.WriteFile(pmx + "/index1_qdef.pmx") && ok;

    // Motions: every section, curves of all kinds, repeated frames, cut
    // names, physics-off marks and IK switches.
    VmdBuilder motion;
    const std::string center = "\x83\x5a\x83\x93\x83\x5e\x81\x5b";
    // Fifteen bytes: seven two-byte Shift-JIS characters, then the lead byte of an eighth with its
    // second byte gone.
    const std::string cut = "\x82\xa0\x82\xa2\x82\xa4\x82\xa6\x82\xa8\x82\xa9\x82\xab\x82";
    for (u32 i = 0; i < 6; ++i) {
        // Frames come out as 0, 2, 4, 1, 3, 0, so neither name has its keys in ascending order:
        // the cut name gets 0, 4, 3 and the other 2, 1, 0.
        VmdBuilder::BoneKey key{i % 2 ? center : cut, (i * 7) % 5};
        key.position = {static_cast<f32>(i), 1.0f, -2.0f};
        key.rotation = {0.0f, 0.38f, 0.0f, 0.92f};
        for (u32 b = 0; b < 16; ++b)
            key.curves[b] = static_cast<u8>(i * 37 + b * 11);
        if (i == 3)
            VmdBuilder::MarkPhysicsOff(key);
        motion.bones.push_back(key);
        // Weights climb in steps of 0.25 to 1.25 at frame 15, so the last one lies above 1.
        motion.morphs.push_back({i % 3 ? "blink" : cut, i * 3, 0.25f * static_cast<f32>(i)});
    }
    VmdBuilder::CameraKey camera;
    camera.curves[0] = 127;
    motion.cameras.push_back(camera);
    motion.lights.push_back({});
    motion.selfShadows.push_back({});
    motion.showIK.push_back({4, 1, {{"\x8d\xb6\x91\xab\x82\x68\x82\x6a", 0}, {std::string(20, 'k'), 1}}});
    motion.showIK.push_back({0, 0, {{"\x8d\xb6\x91\xab\x82\x68\x82\x6a", 1}}});
    ok = motion.WriteFile(vmd + "/every_section.vmd") && ok;
    // Same keys as the full motion, with the optional sections switched off for this copy only.
    VmdBuilder required = motion;
    required.optionalSections = 0;
    ok = required.WriteFile(vmd + "/bones_and_morphs.vmd") && ok;

    if (!ok)
        std::fprintf(stderr, "cannot write the seeds\n");
    return ok ? 0 : 1;
}
