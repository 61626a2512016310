// Writes each test scene with both writers into one folder, for the
// independent readers (Assimp, Blender) that CTest runs on them:
//
//   write_fbx_test_scenes FOLDER
//
// Files are named <scene>_binary.fbx and <scene>_ascii.fbx. Exits 1 when a
// file cannot be written.

#include <cstdio>
#include <filesystem>
#include <string>

#include "FbxTestScenes.h"

namespace {

using namespace VELMORA;

struct SceneKind {
    const char* name;
    // A plain function pointer, so the lambdas in kScenes must stay free of captures. They also
    // drop the handles the builders return; BuildFullScene returns nothing and fits directly.
    void (*build)(FbxScene* scene);
};

const SceneKind kScenes[] = {
    {"mesh", [](FbxScene* scene) { BuildMeshScene(scene); }},
    {"skin", [](FbxScene* scene) { BuildSkinScene(scene); }},
    {"blendshape", [](FbxScene* scene) { BuildBlendShapeScene(scene); }},
    {"texture", [](FbxScene* scene) { BuildTextureScene(scene); }},
    {"animation", [](FbxScene* scene) { BuildAnimationScene(scene); }},
    {"full", BuildFullScene},
};

struct WriterKind {
    const char* suffix;
    // Passed to ExportScene as the writer's index in the registry, so the numbers in kWriters must
    // follow the registry's order.
    int writer;
};

const WriterKind kWriters[] = {{"binary", 0}, {"ascii", 1}};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    std::error_code error;
    // The error_code overload reports failure without throwing, and a folder that already exists
    // is no error.
    std::filesystem::create_directories(folder, error);
    if (error) {
        std::fprintf(stderr, "cannot create %s: %s\n", folder.c_str(), error.message().c_str());
        return 1;
    }

    int result = 0;
    for (const SceneKind& kind : kScenes) {
        // A manager per scene keeps the objects of one scene out of the next. The scene is built
        // once and exported by both writers before the manager is destroyed.
        FbxManager* manager = FbxManager::Create();
        FbxScene* scene = FbxScene::Create(manager, kind.name);
        kind.build(scene);
        for (const WriterKind& writer : kWriters) {
            const std::string path = folder + "/" + kind.name + "_" + writer.suffix + ".fbx";
            if (ExportScene(manager, scene, path, writer.writer)) {
                std::printf("wrote %s\n", path.c_str());
            } else {
                std::fprintf(stderr, "cannot write %s\n", path.c_str());
                // Recorded without stopping, so one failed file does not keep the others from
                // being written.
                result = 1;
            }
        }
        manager->Destroy();
    }
    return result;
}
