#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/XMLConfig.h"
#include "export/SkeletonLayout.h"
#include "foundation/TextConvert.h"
#include "model/records/MMDBone.h"
#include "model/records/MMDModel.h"

namespace VELMORA {

// A small model for the skeleton tests: a generated root bone and file
// bones added one by one, with the export names the name pass would give
// (skeletonName = the label, exportBoneID = the file index, the root
// numbered after the file bones). Humanoid types and roles are set by hand.
class SkeletonModel {
public:
    SkeletonModel() : model(std::make_shared<MMDModel>())
    {
        config.globalSettings.Validate();
        config.bulletPhysics.Validate();
        auto root = std::make_shared<MMDBone>(model.get());
        root->nameJp = StringW(u"ルート");
        root->skeletonName = StringA("Root");
        model->SetRootBone(root);
    }

    // A file bone named `label` (its nameJp too, unless one is given) under
    // `parent`, or under the root when none.
    MMDBone& Add(const char* label, MMDBone* parent = nullptr, const char16_t* nameJp = nullptr,
                 btVector3 origin = btVector3(0, 0, 0))
    {
        auto bone = std::make_shared<MMDBone>(model.get());
        bone->index = static_cast<i32>(model->bones.Count());
        bone->originalSortedBoneID = bone->index;
        bone->nameJp = nameJp ? StringW(nameJp) : FromUtf8(StringA(label));
        bone->skeletonName = StringA(label);
        bone->exportBoneID = bone->index;
        bone->parent = parent ? parent : model->rootBone.get();
        bone->originalParentBoneID = parent ? parent->index : -1;
        bone->hasRootParent = parent ? 0 : 1;
        bone->origin = origin;
        model->bones.PushBack(bone);
        model->sortedBones.PushBack(bone);
        model->rootBone->exportBoneID = static_cast<i32>(model->bones.Count());
        return *bone;
    }

    // A generated bone (character or thumb base) in one of the model's slots.
    MMDBone& Generate(std::shared_ptr<MMDBone>& slot, const char* label, const char16_t* nameJp, i32 exportBoneID)
    {
        slot = std::make_shared<MMDBone>(model.get());
        slot->nameJp = StringW(nameJp);
        slot->skeletonName = StringA(label);
        slot->exportBoneID = exportBoneID;
        return *slot;
    }

    MMDBone& Root() { return *model->rootBone; }
    GlobalSettings& Settings() { return config.globalSettings; }

    std::shared_ptr<MMDModel> model;
    XMLConfig config;
};

inline std::string Label(const MMDBone* bone)
{
    return bone ? std::string(bone->skeletonName.CStr(), bone->skeletonName.Length()) : std::string();
}

// Each placed bone's parent label ("" for the top node).
inline std::map<std::string, std::string> ParentsOf(const Array<BonePlacement>& placements)
{
    std::map<std::string, std::string> parents;
    for (const BonePlacement& placement : placements)
        parents[Label(placement.bone)] = Label(placement.parent);
    return parents;
}

// The children of `parent` in the order they were placed.
inline std::vector<std::string> ChildrenOf(const Array<BonePlacement>& placements, const std::string& parent)
{
    std::vector<std::string> children;
    for (const BonePlacement& placement : placements)
        if (placement.parent && Label(placement.parent) == parent)
            children.push_back(Label(placement.bone));
    return children;
}

} // namespace VELMORA
