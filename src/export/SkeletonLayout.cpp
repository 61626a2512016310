#include "export/SkeletonLayout.h"

#include <unordered_map>
#include <unordered_set>

#include "config/GlobalSettings.h"
#include "config/XMLConfig.h"
#include "export/BoneNeeds.h"
#include "model/MMDBone.h"
#include "model/MMDModel.h"

namespace VELMORA {

namespace {

// The skeleton walk on bones: each placed bone stands for its node. The
// walk starts at the root bone; a bone that is not needed gets no node and
// hands its children to the node it would have hung under.
class SkeletonWalk {
public:
    SkeletonWalk(const MMDModel& model, const GlobalSettings& settings)
        : model_(model),
          settings_(settings),
          children_(model),
          needs_(model, settings, children_),
          lowerBody_(model.FindBoneByName(StringW(u"下半身")).get())
    {
    }

    Array<BonePlacement> Run()
    {
        MMDBone* root = model_.rootBone.get();
        if (!root)
            return {};
        PlaceBone(nullptr, root);
        // Humanoid bones whose predecessor never got a node (it sits below
        // them): under the top node rather than outside the tree.
        while (!waiting_.Empty()) {
            MMDBone* bone = waiting_[0].bone;
            waiting_.EraseAt(0);
            waitingBones_.erase(bone);
            PlaceBone(root, bone);
        }
        return std::move(placements_);
    }

private:
    struct Waiting {
        const MMDBone* target;
        MMDBone* bone;
    };

    bool Placed(const MMDBone* bone) const { return parents_.contains(bone); }

    MMDBone* ParentOf(const MMDBone* bone) const
    {
        const auto found = parents_.find(bone);
        return found == parents_.end() ? nullptr : found->second;
    }

    void Add(MMDBone* parent, MMDBone* bone, bool special)
    {
        // A flat skeleton: everything hangs under the root bone's node.
        if (settings_.parseHierarchyFlag && parent && model_.rootBone)
            parent = model_.rootBone.get();
        parents_[bone] = parent;
        placements_.PushBack(BonePlacement{bone, parent, special});
    }

    // A file bone or the root bone, then everything below it. Returns the
    // bone when it has a node.
    MMDBone* PlaceBone(MMDBone* parent, MMDBone* bone)
    {
        if (!bone)
            return nullptr;
        if (Placed(bone))
            return bone;
        if (waitingBones_.contains(bone))
            return nullptr;
        if (!needs_.IsNeeded(bone)) {
            PlaceHumanoidChains(parent, bone);
            return nullptr;
        }
        Add(parent, bone, false);
        PlaceWaiting(bone);
        PlaceHumanoidChains(bone, bone);
        return bone;
    }

    // A generated bone, without subtree.
    MMDBone* PlaceSpecialBone(MMDBone* parent, MMDBone* bone)
    {
        if (!bone)
            return nullptr;
        if (!Placed(bone))
            Add(parent, bone, true);
        return bone;
    }

    // The generated thumb base with the thumb's first joint under it.
    void PlaceThumbBone(MMDBone* parent, MMDBone* thumb)
    {
        if (!PlaceSpecialBone(parent, thumb))
            return;
        const std::shared_ptr<MMDBone> joint =
            thumb->nameJp.StartsWith(u"左") ? model_.FindSortedBoneByNames(StringW(u"左親指１"), StringW(u"左親指1"))
                                             : model_.FindSortedBoneByNames(StringW(u"右親指１"), StringW(u"右親指1"));
        if (joint)
            PlaceBone(thumb, joint.get());
    }

    // The character bone holding the lower body and the root's children.
    void PlaceLowerBody(MMDBone* parent, MMDBone* charBone)
    {
        if (!PlaceSpecialBone(parent, charBone))
            return;
        if (settings_.bodyBone4Humanoid && lowerBody_)
            PlaceBone(charBone, lowerBody_);
        for (MMDBone* child : children_.Of(model_.rootBone.get()))
            PlaceBone(charBone, child);
    }

    // Places the children of `bone` under `node` (bone's own node, or the
    // node its children go to when it has none). Humanoid children go first,
    // under their predecessors; a child placed once keeps its place.
    void PlaceHumanoidChains(MMDBone* node, MMDBone* bone)
    {
        if (settings_.bodyBone4Humanoid)
            PlaceChildrenOfKind(bone, &MMDBone::bodyBoneType, true);
        if (settings_.armBone4Humanoid)
            PlaceChildrenOfKind(bone, &MMDBone::armBoneType, false);
        if (settings_.legBone4Humanoid)
            PlaceChildrenOfKind(bone, &MMDBone::legBoneType, false);
        if (bone->handBoneType == 1) {
            if (model_.leftThumb0MBone && bone->nameJp.FindFrom(u"左") >= 0)
                PlaceThumbBone(node, model_.leftThumb0MBone.get());
            if (model_.rightThumb0MBone && bone->nameJp.FindFrom(u"右") >= 0)
                PlaceThumbBone(node, model_.rightThumb0MBone.get());
        }
        if (settings_.handBone4Humanoid)
            PlaceChildrenOfKind(bone, &MMDBone::handBoneType, false);

        MMDBone* up = node ? ParentOf(node) : nullptr;
        if (settings_.bodyBone4Humanoid && lowerBody_ && node) {
            const bool top = !up;
            const bool underTop = up && !ParentOf(up);
            if (settings_.dummyCharBoneFlag ? underTop : top)
                PlaceBone(node, lowerBody_);
        }
        // Without a character bone the root's children stay under the root.
        if (settings_.dummyCharBoneFlag && node && !up && model_.charBone) {
            PlaceLowerBody(node, model_.charBone.get());
            return;
        }
        for (MMDBone* child : children_.Of(bone))
            PlaceBone(node, child);
    }

    // Children with a type of 2 or more of one kind go under the nearest
    // ancestor one level below; body level 2 (the upper body) goes under
    // the lower body.
    void PlaceChildrenOfKind(MMDBone* bone, i32 MMDBone::*type, bool upperBodyUnderLowerBody)
    {
        for (MMDBone* child : children_.Of(bone)) {
            const i32 t = child->*type;
            if (t < 2)
                continue;
            MMDBone* target =
                upperBodyUnderLowerBody && t == 2 ? lowerBody_ : FindAncestorByType(child, type, t - 1);
            if (!target || target == child)
                continue;
            if (Placed(target))
                PlaceBone(target, child);
            else
                Wait(target, child);
        }
    }

    void Wait(const MMDBone* target, MMDBone* bone)
    {
        if (Placed(bone) || waitingBones_.contains(bone))
            return;
        waitingBones_.insert(bone);
        waiting_.PushBack(Waiting{target, bone});
    }

    // The bones waiting for `target`, now that it has a node, in the order
    // they started waiting.
    void PlaceWaiting(MMDBone* target)
    {
        Array<MMDBone*> ready;
        for (u32 i = 0; i < waiting_.Count();) {
            if (waiting_[i].target == target) {
                ready.PushBack(waiting_[i].bone);
                waitingBones_.erase(waiting_[i].bone);
                waiting_.EraseAt(i);
            } else {
                ++i;
            }
        }
        for (MMDBone* bone : ready)
            PlaceBone(target, bone);
    }

    const MMDModel& model_;
    const GlobalSettings& settings_;
    const BoneChildren children_;
    BoneNeeds needs_;
    MMDBone* const lowerBody_;
    std::unordered_map<const MMDBone*, MMDBone*> parents_;
    std::unordered_set<const MMDBone*> waitingBones_;
    Array<Waiting> waiting_;
    Array<BonePlacement> placements_;
};

void ResetParentBoneIDs(MMDModel& model)
{
    for (const std::shared_ptr<MMDBone>& bone : model.bones)
        if (bone)
            bone->parentBoneID = -1;
    for (const std::shared_ptr<MMDBone>* slot :
         {&model.rootBone, &model.charBone, &model.leftThumb0MBone, &model.rightThumb0MBone})
        if (*slot)
            (*slot)->parentBoneID = -1;
}

} // namespace

Array<BonePlacement> LayOutSkeleton(const MMDModel& model, const XMLConfig& configuration)
{
    SkeletonWalk walk(model, configuration.globalSettings);
    return walk.Run();
}

void ComputeParentBoneIDs(MMDModel& model, const XMLConfig& configuration)
{
    ResetParentBoneIDs(model);
    if (!configuration.globalSettings.createSkeletonFlag)
        return;
    for (const BonePlacement& placement : LayOutSkeleton(model, configuration))
        if (placement.parent)
            placement.bone->parentBoneID = placement.parent->exportBoneID;
}

} // namespace VELMORA
