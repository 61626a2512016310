#pragma once

#include "prepare/SplitModel.h"

namespace VELMORA {

// The split-test models with what the edge-stretch and generated-morph
// tests add: settings at their defaults, points off the z = 0 plane, named
// materials and bones standing at a position.
class StretchModel : public SplitModel {
public:
    StretchModel() { model->settings.Validate(); }

    u32 Point(f32 x, f32 y, f32 z)
    {
        const u32 v = Vertex(x, y);
        model->positions[v].setZ(z);
        return v;
    }

    void Material(const char16_t* name, u32 faces) { SplitModel::Material(faces).nameJp = StringW(name); }

    MMDBone& PlacedBone(const char16_t* name, f32 x = 0, f32 y = 0, f32 z = 0)
    {
        MMDBone& bone = Bone(name);
        bone.origin = btVector3(x, y, z);
        bone.worldTransform.setOrigin(bone.origin);
        return bone;
    }
};

} // namespace VELMORA
