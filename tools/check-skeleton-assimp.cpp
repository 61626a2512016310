// Checks the skeleton and skin of an FBX file as Assimp imports it.
//
//   g++ -O2 -std=c++20 tools/check-skeleton-assimp.cpp -lassimp -o check-skeleton-assimp
//   check-skeleton-assimp FILE.fbx [--tree OUT.txt]
//
// Fails (exit 1) when the bones do not hang under one skeleton node, when a
// vertex has no bone weight or its weights do not sum to 1 (within 1e-4), or
// when skinning by the bind matrices in the pose the node transforms give
// moves a vertex by 1e-3 of the model's height or more. --tree writes
// "node<TAB>parent" lines for the skeleton's top node (parent "-") and every
// node below it, Assimp's pivot helper nodes left out, in the format of
// check-skeleton-blender.py.

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

bool IsHelper(const aiNode* node)
{
    return std::strstr(node->mName.C_Str(), "$AssimpFbx$") != nullptr;
}

// The nearest ancestor that is not a pivot helper.
const aiNode* RealParent(const aiNode* node)
{
    const aiNode* up = node->mParent;
    while (up && IsHelper(up))
        up = up->mParent;
    return up;
}

aiMatrix4x4 GlobalOf(const aiNode* node)
{
    aiMatrix4x4 global = node->mTransformation;
    for (const aiNode* up = node->mParent; up; up = up->mParent)
        global = up->mTransformation * global;
    return global;
}

std::vector<const aiNode*> Chain(const aiNode* node)
{
    std::vector<const aiNode*> chain;
    for (; node; node = RealParent(node))
        chain.push_back(node);
    std::reverse(chain.begin(), chain.end());
    return chain;
}

void Collect(const aiNode* node, std::vector<std::pair<std::string, std::string>>& out)
{
    for (unsigned i = 0; i < node->mNumChildren; ++i) {
        const aiNode* child = node->mChildren[i];
        if (!IsHelper(child)) {
            const aiNode* parent = RealParent(child);
            out.emplace_back(child->mName.C_Str(), parent->mName.C_Str());
        }
        Collect(child, out);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE.fbx [--tree OUT.txt]\n", argv[0]);
        return 64;
    }
    const char* treeOut = nullptr;
    for (int i = 2; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--tree") == 0)
            treeOut = argv[i + 1];

    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(argv[1], aiProcess_ValidateDataStructure);
    if (!scene || !scene->mRootNode) {
        std::printf("FAILED: import: %s\n", importer.GetErrorString());
        return 1;
    }

    std::vector<std::string> failures;
    std::set<std::string> boneNames;
    const aiNode* top = nullptr; // the skeleton's top node: the bone nodes' deepest common ancestor
    float lowest = INFINITY, highest = -INFINITY;
    std::size_t unweighted = 0;
    double worstSum = 0, worstDistance = 0;

    for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
        const aiMesh* mesh = scene->mMeshes[m];
        const aiNode* meshNode = nullptr;
        std::vector<const aiNode*> stack{scene->mRootNode};
        while (!stack.empty() && !meshNode) {
            const aiNode* node = stack.back();
            stack.pop_back();
            for (unsigned i = 0; i < node->mNumMeshes; ++i)
                if (node->mMeshes[i] == m)
                    meshNode = node;
            for (unsigned i = 0; i < node->mNumChildren; ++i)
                stack.push_back(node->mChildren[i]);
        }
        const aiMatrix4x4 meshGlobal = meshNode ? GlobalOf(meshNode) : aiMatrix4x4();

        std::vector<double> sums(mesh->mNumVertices, 0.0);
        std::vector<aiVector3D> skinned(mesh->mNumVertices, aiVector3D(0, 0, 0));
        for (unsigned b = 0; b < mesh->mNumBones; ++b) {
            const aiBone* bone = mesh->mBones[b];
            boneNames.insert(bone->mName.C_Str());
            const aiNode* node = scene->mRootNode->FindNode(bone->mName);
            if (!node) {
                failures.push_back(std::string("no node for bone ") + bone->mName.C_Str());
                continue;
            }
            if (!top) {
                top = node;
            } else {
                const std::vector<const aiNode*> a = Chain(top), c = Chain(node);
                std::size_t n = 0;
                while (n < a.size() && n < c.size() && a[n] == c[n])
                    ++n;
                top = n ? a[n - 1] : nullptr;
            }
            const aiMatrix4x4 skin = GlobalOf(node) * bone->mOffsetMatrix;
            for (unsigned w = 0; w < bone->mNumWeights; ++w) {
                const aiVertexWeight& vw = bone->mWeights[w];
                sums[vw.mVertexId] += vw.mWeight;
                skinned[vw.mVertexId] += (skin * mesh->mVertices[vw.mVertexId]) * vw.mWeight;
            }
        }
        for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
            const aiVector3D rest = meshGlobal * mesh->mVertices[v];
            lowest = std::min(lowest, rest.y);
            highest = std::max(highest, rest.y);
            if (sums[v] == 0) {
                ++unweighted;
                continue;
            }
            worstSum = std::max(worstSum, std::fabs(sums[v] - 1.0));
            worstDistance = std::max(worstDistance, static_cast<double>((skinned[v] - rest).Length()));
        }
    }

    const double height = highest - lowest;
    std::printf("bones=%zu top=%s\n", boneNames.size(), top ? top->mName.C_Str() : "-");
    std::printf("meshes=%u height=%g\n", scene->mNumMeshes, height);
    std::printf("unweighted_vertices=%zu\n", unweighted);
    std::printf("largest_weight_sum_error=%.3g\n", worstSum);
    std::printf("largest_skin_distance=%.3g (%.3g of the height)\n", worstDistance,
                height > 0 ? worstDistance / height : 0.0);
    if (!top || top == scene->mRootNode || boneNames.empty())
        failures.push_back("the bones do not hang under one skeleton node");
    if (unweighted)
        failures.push_back("vertices without weights");
    if (worstSum > 1e-4)
        failures.push_back("weights do not sum to 1");
    if (!(height > 0) || worstDistance >= 1e-3 * height)
        failures.push_back("skinned mesh leaves the rest shape");

    if (treeOut && top) {
        std::vector<std::pair<std::string, std::string>> tree{{top->mName.C_Str(), "-"}};
        Collect(top, tree);
        std::sort(tree.begin(), tree.end());
        std::ofstream out(treeOut);
        for (const auto& [name, parent] : tree)
            out << name << '\t' << parent << '\n';
    }
    for (const std::string& failure : failures)
        std::printf("FAILED: %s\n", failure.c_str());
    if (!failures.empty())
        return 1;
    std::printf("PASSED: %s\n", argv[1]);
    return 0;
}
