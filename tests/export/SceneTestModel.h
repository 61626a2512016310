#pragma once

#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "config/XMLConfig.h"
#include "export/FbxSceneBuilder.h"
#include "fbx/Fbx.h"
#include "model/records/MMDMaterial.h"
#include "model/records/MMDModel.h"
#include "model/records/MMDMorph.h"
#include "model/records/TextureStore.h"
#include "prepare/PostLoad.h"
#include "support/LogCapture.h"

namespace VELMORA {

// Vertex v of a test model sits at (v, 2v, -v) with normal (0, 0, 1),
// tangent (1, 0, 0), binormal (0, 1, 0) and UV (v / 1000, 0.1); these make
// every written value traceable to its vertex.
inline btVector3 TestPosition(u32 v)
{
    const f32 x = static_cast<f32>(v);
    return btVector3(x, 2 * x, -x);
}

// A model of `vertexCount` vertices, the given triangles and one material
// per entry of `materialTriangles` (its triangle count), named "M<i>".
// materialOfIndex is derived as the import derives it.
inline std::shared_ptr<MMDModel> MakeSceneModel(u32 vertexCount, std::initializer_list<std::array<u32, 3>> triangles,
                                                std::initializer_list<u32> materialTriangles)
{
    auto model = std::make_shared<MMDModel>();
    for (u32 v = 0; v < vertexCount; ++v) {
        model->positions.PushBack(TestPosition(v));
        model->normals.PushBack(btVector3(0, 0, 1));
        model->tangents.PushBack(btVector3(1, 0, 0));
        model->binormals.PushBack(btVector3(0, 1, 0));
        model->uvs.PushBack(TexCoord{static_cast<f32>(v) / 1000.0f, 0.1f});
        model->vertexSkins.PushBack(VertexSkin{});
    }
    for (const auto& triangle : triangles)
        for (u32 corner : triangle)
            model->indices.PushBack(corner);
    u32 m = 0;
    for (u32 count : materialTriangles) {
        auto material = std::make_shared<MMDMaterial>(model.get());
        material->numIndex = 3 * count;
        material->materialName = StringA(("M" + std::to_string(m++)).c_str());
        model->materials.PushBack(material);
    }
    model->SetTextureStore(std::make_shared<TextureStore>());
    ComputeMaterialOfIndex(*model);
    return model;
}

// A vertex morph moving `targets` by `offsets`, named `name`.
inline std::shared_ptr<MMDMorph> AddVertexMorph(MMDModel& model, const char* name, std::initializer_list<i32> targets,
                                                std::initializer_list<btVector3> offsets)
{
    auto morph = std::make_shared<MMDMorph>(&model);
    morph->morphType = MMDMorph::kVertex;
    morph->blendShapeName = StringA(name);
    for (i32 t : targets)
        morph->targetIndices.PushBack(t);
    for (const btVector3& o : offsets)
        morph->offsets.PushBack(o);
    model.morphs.PushBack(morph);
    return morph;
}

// One mesh group: flags for the listed materials, triangles, morphs and
// vertices, sized to the model.
inline MeshGroupResult MakeGroup(const MMDModel& model, std::initializer_list<u32> materials,
                                 std::initializer_list<u32> triangles, std::initializer_list<u32> morphs,
                                 std::initializer_list<u32> vertices)
{
    const auto flags = [](u32 count, std::initializer_list<u32> set) {
        Array<u8> out;
        for (u32 i = 0; i < count; ++i)
            out.PushBack(0);
        for (u32 i : set)
            out[i] = 1;
        return out;
    };
    MeshGroupResult group;
    group.materials = flags(model.materials.Count(), materials);
    group.triangles = flags(model.indices.Count() / 3, triangles);
    group.morphs = flags(model.morphs.Count(), morphs);
    group.vertices = flags(model.vertexSkins.Count(), vertices);
    return group;
}

// Builds the scene of a model in a manager of its own. The skeleton is left
// out (createSkeletonFlag 0) so that the meshes, shapes and materials stand
// alone; vertexScale is 2.
class SceneBuildFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        config.globalSettings.Validate();
        config.bulletPhysics.Validate();
        config.globalSettings.vertexScale = 2.0;
        config.globalSettings.createSkeletonFlag = 0;
        manager = FbxManager::Create();
        scene = FbxScene::Create(manager, "");
    }

    void TearDown() override { manager->Destroy(); }

    void Build(const std::shared_ptr<MMDModel>& model)
    {
        log.lines.clear();
        ASSERT_TRUE(FbxSceneBuilder::BuildScene(manager, scene, model, &motions, &config));
    }

    template <typename T>
    std::vector<T*> All() const
    {
        std::vector<T*> found;
        for (int i = 0; i < scene->GetSrcObjectCount<T>(); ++i)
            found.push_back(scene->GetSrcObject<T>(i));
        return found;
    }

    template <typename T>
    T* Named(const char* name) const
    {
        for (T* object : All<T>())
            if (std::string(object->GetName()) == name)
                return object;
        return nullptr;
    }

    // The material index of every polygon of `mesh`.
    static std::vector<int> PolygonMaterials(FbxMesh* mesh)
    {
        return mesh->GetElementMaterial()->GetIndexArray().Items();
    }

    // The control points of every polygon of `mesh`, three per triangle.
    static std::vector<int> PolygonCorners(FbxMesh* mesh) { return mesh->PolygonVertices(); }

    XMLConfig config;
    MotionList motions;
    FbxManager* manager = nullptr;
    FbxScene* scene = nullptr;
    LogCapture log;
};

} // namespace VELMORA
