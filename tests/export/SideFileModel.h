/*
 * Builds a small model in memory, one record at a time, so that a test can fill in just the fields
 * it needs. The Add methods give a new record its index, append it to the model and hand back a
 * reference for further changes. Model and configuration are public and meant to be adjusted
 * directly.
 */
#pragma once

#include <memory>
#include <string>

#include "config/XMLConfig.h"
#include "support/ChunkView.h"
#include "foundation/Types.h"
#include "model/records/MMDBone.h"
#include "model/records/MMDDisplayFrame.h"
#include "model/records/MMDIK.h"
#include "model/physics/MMDJoint.h"
#include "model/records/MMDMaterial.h"
#include "model/records/MMDModel.h"
#include "model/records/MMDMorph.h"
#include "model/physics/MMDRigidBody.h"
#include "model/records/MMDTexture.h"

namespace VELMORA {

// A model built record by record for the side-file and description tests,
// with a validated configuration.
struct SideFileModel {
    // File type 1 gets version 1.0 and any other type 2.0.
    explicit SideFileModel(u32 fileType = 2) : model(std::make_shared<MMDModel>())
    {
        config.globalSettings.Validate();
        config.bulletPhysics.Validate();
        model->fileType = fileType;
        model->fileVersion = fileType == 1 ? 1.0f : 2.0f;
    }

    MMDBone& AddBone(const char16_t* name, btVector3 origin = btVector3(0, 0, 0))
    {
        auto bone = std::make_shared<MMDBone>(model.get());
        // The count is taken before the append, so the first bone gets index 0 and index matches
        // position.
        bone->index = static_cast<i32>(model->bones.Count());
        bone->nameJp = StringW(name);
        bone->origin = origin;
        // The sorted order starts out equal to the order of adding; a test that needs another one
        // sets it afterwards.
        bone->sortedBoneID = bone->index;
        model->bones.PushBack(bone);
        return *bone;
    }

    MMDMorph& AddMorph(const char16_t* name, u32 kind)
    {
        auto morph = std::make_shared<MMDMorph>(model.get());
        morph->index = static_cast<i32>(model->morphs.Count());
        morph->nameJp = StringW(name);
        morph->morphType = kind;
        model->morphs.PushBack(morph);
        // The reference outlives the local pointer because the model's array shares ownership of
        // the record.
        return *morph;
    }

    MMDMaterial& AddMaterial(const char16_t* name)
    {
        auto material = std::make_shared<MMDMaterial>(model.get());
        material->index = static_cast<i32>(model->materials.Count());
        material->nameJp = StringW(name);
        model->materials.PushBack(material);
        return *material;
    }

    std::shared_ptr<MMDModel> model;
    XMLConfig config;
};

} // namespace VELMORA
