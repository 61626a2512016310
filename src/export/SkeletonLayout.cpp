#include "export/SkeletonLayout.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "config/GlobalSettings.h"
#include "config/XMLConfig.h"
#include "export/BoneNeeds.h"
#include "model/records/MMDBone.h"
#include "model/records/MMDModel.h"

namespace VELMORA {

namespace {

// The skeleton walk on bones: each placed bone stands for its node. The
// walk starts at the root bone; a bone that is not needed gets no node and
// hands its children to the node it would have hung under.
//
// The walk is depth first but kept on an explicit stack of steps, so that a
// hierarchy tens of thousands of levels deep cannot exhaust the call stack.
// Each step makes its decision only when it runs, after every step pushed
// before it (and all they led to) has run: the order is the one of the
// plain recursive walk.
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
        Walk({Step::kBone, nullptr, root});
        // Humanoid bones whose predecessor never got a node (it sits below
        // them): under the top node rather than outside the tree.
        while (!waiting_.Empty()) {
            MMDBone* bone = waiting_[0].bone;
            waiting_.EraseAt(0);
            waitingBones_.erase(bone);
            Walk({Step::kBone, root, bone});
        }
        return std::move(placements_);
    }

private:
    struct Waiting {
        const MMDBone* target;
        MMDBone* bone;
    };

    // One step of the walk; `node` is the parent node (or the node whose
    // children are being placed), `bone` the bone the step is about.
    struct Step {
        enum Kind : u8 {
            kBone,       // a file bone or the root bone, then its subtree
            kChains,     // the children of `bone` under `node`
            kKindChild,  // one humanoid child `bone` of the kind `type`
            kThumb,      // a generated thumb base and its first joint
            kLowerBody,  // the character bone with the lower body
            kRest,       // the last part of kChains, once the kinds ran
        };
        Kind kind;
        MMDBone* node;
        MMDBone* bone;
        i8 MMDBone::*type = nullptr;
        bool upperBodyUnderLowerBody = false;
    };

    void Walk(Step first)
    {
        steps_.PushBack(first);
        while (!steps_.Empty()) {
            const Step step = steps_.Back();
            steps_.Resize(steps_.Count() - 1);
            const u32 mark = steps_.Count();
            Do(step);
            // The steps a step pushes run in the order it pushed them.
            std::reverse(steps_.begin() + mark, steps_.end());
        }
    }

    void Push(Step step) { steps_.PushBack(step); }

    void Do(const Step& step)
    {
        switch (step.kind) {
        case Step::kBone:
            PlaceBone(step.node, step.bone);
            break;
        case Step::kChains:
            PlaceHumanoidChains(step.node, step.bone);
            break;
        case Step::kKindChild:
            PlaceChildOfKind(step.bone, step.type, step.upperBodyUnderLowerBody);
            break;
        case Step::kThumb:
            PlaceThumbBone(step.node, step.bone);
            break;
        case Step::kLowerBody:
            PlaceLowerBody(step.node, step.bone);
            break;
        case Step::kRest:
            PlaceRest(step.node, step.bone);
            break;
        }
    }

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

    // A file bone or the root bone, then everything below it.
    void PlaceBone(MMDBone* parent, MMDBone* bone)
    {
        if (!bone || Placed(bone) || waitingBones_.contains(bone))
            return;
        if (!needs_.IsNeeded(bone)) {
            Push({Step::kChains, parent, bone});
            return;
        }
        Add(parent, bone, false);
        PlaceWaiting(bone);
        Push({Step::kChains, bone, bone});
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
            Push({Step::kBone, thumb, joint.get()});
    }

    // The character bone holding the lower body and the root's children.
    void PlaceLowerBody(MMDBone* parent, MMDBone* charBone)
    {
        if (!PlaceSpecialBone(parent, charBone))
            return;
        if (settings_.bodyBone4Humanoid && lowerBody_)
            Push({Step::kBone, charBone, lowerBody_});
        for (MMDBone* child : children_.Of(model_.rootBone.get()))
            Push({Step::kBone, charBone, child});
    }

    // Places the children of `bone` under `node` (bone's own node, or the
    // node its children go to when it has none). Humanoid children go first,
    // under their predecessors; a child placed once keeps its place.
    void PlaceHumanoidChains(MMDBone* node, MMDBone* bone)
    {
        if (settings_.bodyBone4Humanoid)
            PushChildrenOfKind(bone, &MMDBone::bodyBoneType, true);
        if (settings_.armBone4Humanoid)
            PushChildrenOfKind(bone, &MMDBone::armBoneType, false);
        if (settings_.legBone4Humanoid)
            PushChildrenOfKind(bone, &MMDBone::legBoneType, false);
        if (bone->handBoneType == 1) {
            if (model_.leftThumb0MBone && bone->nameJp.FindFrom(u"左") >= 0)
                Push({Step::kThumb, node, model_.leftThumb0MBone.get()});
            if (model_.rightThumb0MBone && bone->nameJp.FindFrom(u"右") >= 0)
                Push({Step::kThumb, node, model_.rightThumb0MBone.get()});
        }
        if (settings_.handBone4Humanoid)
            PushChildrenOfKind(bone, &MMDBone::handBoneType, false);
        Push({Step::kRest, node, bone});
    }

    // The lower body under the top node, then the remaining children.
    void PlaceRest(MMDBone* node, MMDBone* bone)
    {
        MMDBone* up = node ? ParentOf(node) : nullptr;
        if (settings_.bodyBone4Humanoid && lowerBody_ && node) {
            const bool top = !up;
            const bool underTop = up && !ParentOf(up);
            if (settings_.dummyCharBoneFlag ? underTop : top)
                Push({Step::kBone, node, lowerBody_});
        }
        // Without a character bone the root's children stay under the root.
        if (settings_.dummyCharBoneFlag && node && !up && model_.charBone) {
            Push({Step::kLowerBody, node, model_.charBone.get()});
            return;
        }
        for (MMDBone* child : children_.Of(bone))
            Push({Step::kBone, node, child});
    }

    void PushChildrenOfKind(MMDBone* bone, i8 MMDBone::*type, bool upperBodyUnderLowerBody)
    {
        for (MMDBone* child : children_.Of(bone))
            if (child->*type >= 2)
                Push({Step::kKindChild, nullptr, child, type, upperBodyUnderLowerBody});
    }

    // A child with a type of 2 or more of one kind goes under the nearest
    // ancestor one level below; body level 2 (the upper body) goes under
    // the lower body.
    void PlaceChildOfKind(MMDBone* child, i8 MMDBone::*type, bool upperBodyUnderLowerBody)
    {
        const i32 t = child->*type;
        MMDBone* target = upperBodyUnderLowerBody && t == 2 ? lowerBody_ : FindAncestorByType(child, type, t - 1);
        if (!target || target == child)
            return;
        if (Placed(target))
            Push({Step::kBone, target, child});
        else
            Wait(target, child);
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
        for (u32 i = 0; i < waiting_.Count();) {
            if (waiting_[i].target == target) {
                Push({Step::kBone, target, waiting_[i].bone});
                waitingBones_.erase(waiting_[i].bone);
                waiting_.EraseAt(i);
            } else {
                ++i;
            }
        }
    }

    const MMDModel& model_;
    const GlobalSettings& settings_;
    const BoneChildren children_;
    BoneNeeds needs_;
    MMDBone* const lowerBody_;
    std::unordered_map<const MMDBone*, MMDBone*> parents_;
    std::unordered_set<const MMDBone*> waitingBones_;
    Array<Waiting> waiting_;
    Array<Step> steps_;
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
