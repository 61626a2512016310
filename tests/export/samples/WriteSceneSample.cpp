// Converts one model to FBX the way a run does up to its FBX export, so that
// the external readers can check real files:
//   write_scene_sample <model> -o <out.fbx> [-conf <file.xml>]
// Exits 0 when the FBX was written.

#include <string>
#include <vector>

#include "export/FbxSave.h"
#include "export/ScenePipeline.h"

int main(int argc, char** argv)
{
    using namespace VELMORA;
    if (!CreateFbxManager())
        return 1;
    const bool written = ConvertModelToFbx(std::vector<std::string>(argv, argv + argc));
    DestroyFbxManager();
    return written ? 0 : 1;
}
