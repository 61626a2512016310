// Small PMX files with large counts, converted by the velmora executable:
// prints each file's size, the run's time and peak memory, and the ratio of
// peak memory above the base to file size. The base is the peak of the first
// line, a one-triangle model: what a run costs before any record does (the
// program, its libraries, the physics world, the writers' buffers).
//
//   bench_large_counts <velmora executable> [work folder]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/PmxBuilder.h"

using namespace VELMORA;

namespace {

struct Sample {
    const char* name;
    std::function<void(PmxBuilder&)> fill;
};

// One triangle so that the model has geometry.
PmxBuilder Base()
{
    PmxBuilder b;
    b.boneIndexSize = 4;
    b.materialIndexSize = 4;
    b.rigidBodyIndexSize = 4;
    b.vertexIndexSize = 4;
    b.textureIndexSize = 4;
    b.morphIndexSize = 4;
    b.vertices.resize(3);
    b.vertices[1].position = {1, 0, 0};
    b.vertices[2].position = {0, 1, 0};
    b.indices = {0, 1, 2};
    PmxBuilder::Bone root;
    root.name = u"センター";
    b.bones.push_back(root);
    return b;
}

const Sample kSamples[] = {
    {"one triangle (base)", [](PmxBuilder&) {}},
    {"64000 materials",
     [](PmxBuilder& b) {
         b.materials.resize(64000);
         b.materials[0].indexCount = 3;
     }},
    {"64000 flat bones",
     [](PmxBuilder& b) {
         b.bones.resize(64000);
         for (std::size_t i = 1; i < b.bones.size(); ++i)
             b.bones[i].parent = 0;
     }},
    {"65535-bone chain, 64000-link IK", [](PmxBuilder& b) { b = PmxBuilder::Chain(65535, 64000); }},
    {"16000 joints",
     [](PmxBuilder& b) {
         // Bodies left where a plain generator puts them: all at the origin.
         b.rigidBodies.resize(16001);
         for (std::size_t i = 0; i < b.rigidBodies.size(); ++i)
             b.rigidBodies[i].mode = i == 0 ? 0 : 1;
         b.joints.resize(16000);
         for (std::size_t i = 0; i < b.joints.size(); ++i) {
             b.joints[i].bodyA = static_cast<i32>(i);
             b.joints[i].bodyB = static_cast<i32>(i + 1);
         }
     }},
    {"64000 rigid bodies",
     [](PmxBuilder& b) {
         b.rigidBodies.resize(64000);
         for (PmxBuilder::RigidBody& body : b.rigidBodies)
             body.mode = 1;
     }},
    {"64000 rigid bodies spread apart",
     [](PmxBuilder& b) {
         b.rigidBodies.resize(64000);
         for (std::size_t i = 0; i < b.rigidBodies.size(); ++i) {
             b.rigidBodies[i].mode = 1;
             b.rigidBodies[i].position = {static_cast<f32>(i % 256) * 3.0f, 0, static_cast<f32>(i / 256) * 3.0f};
         }
     }},
    {"2000 rigid bodies at one point",
     [](PmxBuilder& b) {
         b.rigidBodies.resize(2000);
         for (PmxBuilder::RigidBody& body : b.rigidBodies)
             body.mode = 1;
     }},
    {"4000 rigid bodies at one point",
     [](PmxBuilder& b) {
         b.rigidBodies.resize(4000);
         for (PmxBuilder::RigidBody& body : b.rigidBodies)
             body.mode = 1;
     }},
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_large_counts <velmora> [work folder]\n");
        return 2;
    }
    const char* base = argc > 2 ? argv[2] : (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
    std::string folder = std::string(base) + "/velmora-bench-XXXXXX";
    if (!mkdtemp(folder.data()))
        return 2;

    std::printf("%-32s %10s %10s %12s %12s\n", "file", "size MiB", "time s", "peak MiB", "(peak-base)/size");
    double baseMb = 0;
    for (const Sample& sample : kSamples) {
        PmxBuilder b = Base();
        sample.fill(b);
        const std::string path = folder + "/model.pmx";
        if (!b.WriteFile(path))
            return 2;
        struct stat info;
        stat(path.c_str(), &info);
        const auto start = std::chrono::steady_clock::now();
        std::fflush(stdout);
        const pid_t child = fork();
        if (child == 0) {
            // The run's own output is not part of the figures.
            if (!std::freopen("/dev/null", "w", stdout))
                _exit(2);
            execl(argv[1], argv[1], path.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        struct rusage usage {};
        wait4(child, &status, 0, &usage);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double fileMb = static_cast<double>(info.st_size) / (1024.0 * 1024.0);
        const double peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
        if (&sample == &kSamples[0])
            baseMb = peakMb;
        std::printf("%-32s %10.2f %10.2f %12.1f %12.1f%s\n", sample.name, fileMb, seconds, peakMb, (peakMb - baseMb) / fileMb,
                    WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "" : "  (run failed)");
        std::fflush(stdout);
    }
    std::system(("rm -rf '" + folder + "'").c_str());
    return 0;
}
