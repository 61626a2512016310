#pragma once

#include <memory>
#include <string>

#include "model/MMDBone.h"
#include "model/MMDMaterial.h"
#include "model/MMDModel.h"
#include "model/VertexSkin.h"
#include "prepare/PostLoad.h"

namespace VELMORA {

// Small models for the edge-stretch and generated-morph tests: vertices
// bound to one bone each, faces, named materials over consecutive faces,
// named bones, settings at their defaults.
class StretchModel {
public:
    StretchModel()
    {
        model = std::make_unique<MMDModel>();
        model->settings.Validate();
    }

    u32 Vertex(f32 x, f32 y, f32 z = 0, i32 bone = 0)
    {
        btVector3 p(x, y, z);
        p.setW(0);
        model->positions.PushBack(p);
        model->normals.PushBack(btVector3(0, 0, 1));
        VertexSkin skin;
        skin.boneIndices[0] = bone;
        skin.weightPercents[0] = 100;
        skin.weights[0] = 1;
        model->vertexSkins.PushBack(skin);
        return model->positions.Count() - 1;
    }

    void Face(u32 a, u32 b, u32 c)
    {
        model->indices.PushBack(a);
        model->indices.PushBack(b);
        model->indices.PushBack(c);
    }

    // Vertices (x, y), (x + 1, y), (x + 1, y + 1), (x, y + 1) and the faces
    // (a, a + 1, a + 2), (a, a + 2, a + 3); returns a.
    u32 Quad(f32 x, f32 y, i32 bone = 0)
    {
        const u32 a = Vertex(x, y, 0, bone);
        Vertex(x + 1, y, 0, bone);
        Vertex(x + 1, y + 1, 0, bone);
        Vertex(x, y + 1, 0, bone);
        Face(a, a + 1, a + 2);
        Face(a, a + 2, a + 3);
        return a;
    }

    // The next `faces` faces.
    void Material(const char16_t* name, u32 faces)
    {
        auto material = std::make_shared<MMDMaterial>(model.get());
        material->index = static_cast<i32>(model->materials.Count());
        material->nameJp = StringW(name);
        material->numIndex = faces * 3;
        model->materials.PushBack(material);
    }

    MMDBone& Bone(const char16_t* name, f32 x = 0, f32 y = 0, f32 z = 0)
    {
        auto bone = std::make_shared<MMDBone>(model.get());
        bone->index = static_cast<i32>(model->bones.Count());
        bone->nameJp = StringW(name);
        bone->origin = btVector3(x, y, z);
        bone->worldTransform.setOrigin(bone->origin);
        model->bones.PushBack(bone);
        return *bone;
    }

    // What the post-load pass derives before the edge stretch.
    MMDModel& Finish()
    {
        ComputeMaterialOfIndex(*model);
        return *model;
    }

    std::unique_ptr<MMDModel> model;
};

} // namespace VELMORA
