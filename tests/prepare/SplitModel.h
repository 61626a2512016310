#pragma once

#include <memory>
#include <string>
#include <vector>

#include "model/records/MMDBone.h"
#include "model/records/MMDMaterial.h"
#include "model/records/MMDModel.h"
#include "model/records/MMDMorph.h"
#include "model/records/VertexSkin.h"
#include "prepare/PostLoad.h"

namespace VELMORA {

// Builds small models for the mesh-split tests: vertices with one bone
// each, faces, materials over consecutive faces, vertex morphs and bones.
class SplitModel {
public:
    SplitModel() { model = std::make_unique<MMDModel>(); }

    u32 Vertex(f32 x, f32 y, i32 bone = 0, u32 transform = VertexSkin::kBDEF1)
    {
        btVector3 p(x, y, 0);
        p.setW(0);
        model->positions.PushBack(p);
        model->normals.PushBack(btVector3(0, 1, 0));
        VertexSkin skin;
        skin.boneIndices[0] = bone;
        skin.weightPercents[0] = 100;
        skin.weights[0] = 1;
        skin.boneTransform = transform;
        model->vertexSkins.PushBack(skin);
        return model->positions.Count() - 1;
    }

    u32 Face(u32 a, u32 b, u32 c)
    {
        model->indices.PushBack(a);
        model->indices.PushBack(b);
        model->indices.PushBack(c);
        return model->indices.Count() / 3 - 1;
    }

    // Four new vertices around (x, y) and the faces (a, b, c), (a, c, d);
    // returns a, so the corners are a .. a + 3. Vertex b lies on the first
    // face only.
    u32 Quad(f32 x, f32 y, i32 bone = 0, u32 transform = VertexSkin::kBDEF1)
    {
        const u32 a = Vertex(x, y, bone, transform);
        Vertex(x + 1, y, bone, transform);
        Vertex(x + 1, y + 1, bone, transform);
        Vertex(x, y + 1, bone, transform);
        Face(a, a + 1, a + 2);
        Face(a, a + 2, a + 3);
        return a;
    }

    // Four vertices at one point, with the two faces of a quad.
    u32 CollapsedQuad(f32 x, f32 y, i32 bone = 0)
    {
        const u32 a = Vertex(x, y, bone);
        for (int k = 0; k < 3; ++k)
            Vertex(x, y, bone);
        Face(a, a + 1, a + 2);
        Face(a, a + 2, a + 3);
        return a;
    }

    // The next `faces` faces (or an explicit index count).
    MMDMaterial& Material(u32 faces, bool castsShadow = true, f32 alpha = 1.0f, i32 indexCount = -1)
    {
        auto material = std::make_shared<MMDMaterial>(model.get());
        material->index = static_cast<i32>(model->materials.Count());
        material->numIndex = indexCount >= 0 ? static_cast<u32>(indexCount) : faces * 3;
        material->isDrawSelfShadowMap = castsShadow ? 1 : 0;
        material->diffuse[3] = alpha;
        model->materials.PushBack(material);
        return *material;
    }

    MMDMorph& VertexMorph(std::vector<i32> targets, u32 type = MMDMorph::kVertex)
    {
        auto morph = std::make_shared<MMDMorph>(model.get());
        morph->index = static_cast<i32>(model->morphs.Count());
        morph->morphType = type;
        for (i32 t : targets) {
            morph->targetIndices.PushBack(t);
            morph->offsets.PushBack(btVector3(0, 0.1f, 0));
        }
        model->morphs.PushBack(morph);
        return *morph;
    }

    MMDBone& Bone(const char16_t* name, i32 parent = -1)
    {
        auto bone = std::make_shared<MMDBone>(model.get());
        bone->index = static_cast<i32>(model->bones.Count());
        bone->nameJp = StringW(name);
        bone->originalParentBoneID = parent;
        bone->parent = parent >= 0 ? model->bones[static_cast<u32>(parent)].get() : nullptr;
        model->bones.PushBack(bone);
        return *bone;
    }

    // What the post-load pass derives before the split.
    MMDModel& Finish()
    {
        ComputeMaterialOfIndex(*model);
        return *model;
    }

    std::unique_ptr<MMDModel> model;
};

inline std::string JoinFlags(const Array<u8>& flags)
{
    std::string text;
    for (u32 i = 0; i < flags.Count(); ++i) {
        if (!flags[i])
            continue;
        if (!text.empty())
            text += ',';
        text += std::to_string(i);
    }
    return text.empty() ? "-" : text;
}

// "faces 0,1 | morphs 0 | materials 0" per group, in mesh order.
inline std::vector<std::string> DescribeGroups(const MMDModel& model)
{
    std::vector<std::string> groups;
    for (const MeshGroupResult& r : model.meshGroupResults)
        groups.push_back("faces " + JoinFlags(r.triangles) + " | morphs " + JoinFlags(r.morphs) + " | materials " +
                         JoinFlags(r.materials));
    return groups;
}

} // namespace VELMORA
