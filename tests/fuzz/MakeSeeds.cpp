// Writes the seed corpus of the fuzz targets: small complete models from the
// test builders, in the layouts the readers tell apart.
#include <cstdio>
#include <string>

#include "support/PmdBuilder.h"
#include "support/PmxBuilder.h"

int main(int argc, char** argv)
{
    using namespace VELMORA;
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <pmd seed folder> <pmx seed folder>\n", argv[0]);
        return 1;
    }
    const std::string pmd = argv[1];
    const std::string pmx = argv[2];
    bool ok = true;

    PmdBuilder full = PmdBuilder::Small();
    PmdBuilder basic = full;
    basic.englishNames = false;
    ok = full.WriteFile(pmd + "/small.pmd") && ok;
    ok = basic.WriteFile(pmd + "/basic.pmd") && ok;

    PmxBuilder small = PmxBuilder::Small();
    ok = small.WriteFile(pmx + "/small.pmx") && ok;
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
    if (!ok)
        std::fprintf(stderr, "cannot write the seeds\n");
    return ok ? 0 : 1;
}
