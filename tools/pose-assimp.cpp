// Poses every animation of an FBX file as Assimp imports it and prints the
// world positions of its bones, for another reader's poses to be compared
// with (tools/check-fbx-three.mjs).
//
//   g++ -O2 -std=c++20 tools/pose-assimp.cpp -lassimp -o pose-assimp
//   pose-assimp FILE.fbx
//
// Prints tab-separated lines "<animation> <frame> <node> x y z": the nodes
// are the bones of the meshes and the nodes that an animation keys (Assimp's
// pivot helper nodes folded into the node they belong to), the frames (of
// 30 per second) the first, the last and three between them. Positions are
// in the file's units and axes, under Assimp's root node. Exit 1 when the
// file does not load or has no animation.

#include <assimp/Importer.hpp>
#include <assimp/anim.h>
#include <assimp/scene.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr double kFramesPerSecond = 30.0;
const char* const kHelperMark = "_$AssimpFbx$_";

// The node a pivot helper belongs to ("arm_$AssimpFbx$_Rotation": "arm").
std::string OwnerName(const char* name)
{
    const char* mark = std::strstr(name, kHelperMark);
    return mark ? std::string(name, mark) : std::string(name);
}

template <typename Key>
std::size_t KeyBefore(const Key* keys, unsigned count, double time)
{
    std::size_t i = 0;
    while (i + 1 < count && keys[i + 1].mTime <= time)
        ++i;
    return i;
}

aiVector3D Lerp(const aiVectorKey* keys, unsigned count, double time, const aiVector3D& fallback)
{
    if (count == 0)
        return fallback;
    const std::size_t i = KeyBefore(keys, count, time);
    if (i + 1 >= count || time <= keys[i].mTime)
        return keys[i].mValue;
    const double w = (time - keys[i].mTime) / (keys[i + 1].mTime - keys[i].mTime);
    return keys[i].mValue + (keys[i + 1].mValue - keys[i].mValue) * static_cast<ai_real>(w);
}

aiQuaternion Slerp(const aiQuatKey* keys, unsigned count, double time, const aiQuaternion& fallback)
{
    if (count == 0)
        return fallback;
    const std::size_t i = KeyBefore(keys, count, time);
    if (i + 1 >= count || time <= keys[i].mTime)
        return keys[i].mValue;
    const double w = (time - keys[i].mTime) / (keys[i + 1].mTime - keys[i].mTime);
    aiQuaternion out;
    aiQuaternion::Interpolate(out, keys[i].mValue, keys[i + 1].mValue, static_cast<ai_real>(w));
    return out.Normalize();
}

// The node's local transform at `time` (ticks): its channel's keys where it
// has one, its own transform elsewhere.
aiMatrix4x4 LocalAt(const aiNode* node, const std::map<std::string, const aiNodeAnim*>& channels, double time)
{
    const auto found = channels.find(node->mName.C_Str());
    if (found == channels.end())
        return node->mTransformation;
    aiVector3D scaling, position;
    aiQuaternion rotation;
    node->mTransformation.Decompose(scaling, rotation, position);
    const aiNodeAnim* channel = found->second;
    position = Lerp(channel->mPositionKeys, channel->mNumPositionKeys, time, position);
    rotation = Slerp(channel->mRotationKeys, channel->mNumRotationKeys, time, rotation);
    scaling = Lerp(channel->mScalingKeys, channel->mNumScalingKeys, time, scaling);
    return aiMatrix4x4(scaling, rotation, position);
}

void Pose(const aiNode* node, const aiMatrix4x4& parent, const std::map<std::string, const aiNodeAnim*>& channels,
          double time, std::map<std::string, aiVector3D>& positions)
{
    const aiMatrix4x4 global = parent * LocalAt(node, channels, time);
    if (!std::strstr(node->mName.C_Str(), kHelperMark))
        positions[node->mName.C_Str()] = aiVector3D(global.a4, global.b4, global.c4);
    for (unsigned i = 0; i < node->mNumChildren; ++i)
        Pose(node->mChildren[i], global, channels, time, positions);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE.fbx\n", argv[0]);
        return 64;
    }
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(argv[1], 0);
    if (!scene || !scene->mRootNode) {
        std::fprintf(stderr, "pose-assimp: %s\n", importer.GetErrorString());
        return 1;
    }
    if (scene->mNumAnimations == 0) {
        std::fprintf(stderr, "pose-assimp: no animation in %s\n", argv[1]);
        return 1;
    }
    std::set<std::string> bones;
    for (unsigned m = 0; m < scene->mNumMeshes; ++m)
        for (unsigned b = 0; b < scene->mMeshes[m]->mNumBones; ++b)
            bones.insert(scene->mMeshes[m]->mBones[b]->mName.C_Str());

    for (unsigned a = 0; a < scene->mNumAnimations; ++a) {
        const aiAnimation* animation = scene->mAnimations[a];
        const double ticksPerSecond = animation->mTicksPerSecond > 0 ? animation->mTicksPerSecond : kFramesPerSecond;
        std::map<std::string, const aiNodeAnim*> channels;
        std::set<std::string> printed = bones;
        for (unsigned c = 0; c < animation->mNumChannels; ++c) {
            const char* name = animation->mChannels[c]->mNodeName.C_Str();
            channels[name] = animation->mChannels[c];
            printed.insert(OwnerName(name));
        }
        const unsigned last =
            static_cast<unsigned>(std::floor(animation->mDuration / ticksPerSecond * kFramesPerSecond + 1e-6));
        const std::set<unsigned> frames = {0, last / 4, last / 2, last * 3 / 4, last};
        for (const unsigned frame : frames) {
            std::map<std::string, aiVector3D> positions;
            Pose(scene->mRootNode, aiMatrix4x4(), channels, frame / kFramesPerSecond * ticksPerSecond, positions);
            for (const std::string& name : printed) {
                const auto found = positions.find(name);
                if (found == positions.end())
                    continue;
                const aiVector3D& p = found->second;
                std::printf("%s\t%u\t%s\t%.9g\t%.9g\t%.9g\n", animation->mName.C_Str(), frame, name.c_str(), p.x, p.y,
                            p.z);
            }
        }
    }
    return 0;
}
