/*
 * Decides which bones the skeleton has to keep, and finds ancestors by bone type. BoneChildren
 * indexes the parent links once, and BoneNeeds walks that index downward: a bone with a role of
 * its own is needed at once, another only if a child outside the humanoid chains is needed.
 * Answers found by descending stay in answers_, so the bones and settings must not change while a
 * BoneNeeds is in use. The ancestor searches climb the parent links instead and hand back the
 * model's own shared reference.
 */
#include "export/BoneNeeds.h"

#include "config/GlobalSettings.h"
#include "config/XMLConfig.h"
#include "export/FbxSkeleton.h"
#include "model/records/MMDBone.h"
#include "model/records/MMDModel.h"

namespace VELMORA {

namespace {

// The readers cut parent loops; the bound keeps a walk finite on a model
// built without them.
u32 AncestorLimit(const MMDBone& bone)
{
    // With 100 bones in the model a walk may take 102 steps.
    return bone.owner ? bone.owner->bones.Count() + 2 : 0xFFFFu;
}

// The shared reference the model holds for one of its bones.
std::shared_ptr<MMDBone> Shared(const MMDBone* bone)
{
    if (!bone || !bone->owner)
        return {};
    const MMDModel& model = *bone->owner;
    // The index alone is not proof: the slot must hold this very bone. Otherwise the bone may
    // still be one of the four the model keeps in members of their own.
    if (bone->index >= 0 && static_cast<u32>(bone->index) < model.bones.Count() &&
        model.bones[static_cast<u32>(bone->index)].get() == bone)
        return model.bones[static_cast<u32>(bone->index)];
    for (const std::shared_ptr<MMDBone>* slot :
         {&model.rootBone, &model.charBone, &model.leftThumb0MBone, &model.rightThumb0MBone})
        if (slot->get() == bone)
            return *slot;
    return {};
}

} // namespace

BoneChildren::BoneChildren(const MMDModel& model)
{
    // A parent is keyed by its address, so it need not stand in model.bones itself. Bones without
    // a parent appear in no list.
    for (const std::shared_ptr<MMDBone>& bone : model.bones)
        if (bone && bone->parent)
            children_[bone->parent].PushBack(bone.get());
}

const Array<MMDBone*>& BoneChildren::Of(const MMDBone* bone) const
{
    const auto found = children_.find(bone);
    // Childless bones share the empty none_, so the returned reference is valid as long as this
    // object lives.
    return found == children_.end() ? none_ : found->second;
}

BoneNeeds::BoneNeeds(const MMDModel& model, const GlobalSettings& settings, const BoneChildren& children)
    : model_(model), settings_(settings), children_(children)
{
}

bool BoneNeeds::HasOwnRole(const MMDBone& bone) const
{
    // headBoneType is left out on purpose: a head bone without another role
    // is kept only for its weights or children.
    return settings_.nullBoneFlag || &bone == model_.rootBone.get() || bone.weightedVertexCount != 0 ||
           bone.index == 0 || bone.hasRigidBody || bone.inIK || bone.bodyBoneType != 0 || bone.armBoneType != 0 ||
           bone.legBoneType != 0 || bone.handBoneType != 0;
}

bool BoneNeeds::PlacedByChains(const MMDBone& child) const
{
    // A bone type counts only while the setting for its own body part is on.
    return (settings_.bodyBone4Humanoid && child.bodyBoneType != 0) ||
           (settings_.armBone4Humanoid && child.armBoneType != 0) ||
           (settings_.legBone4Humanoid && child.legBoneType != 0) ||
           (settings_.handBone4Humanoid && child.handBoneType != 0);
}

bool BoneNeeds::IsNeeded(const MMDBone* bone)
{
    if (!bone)
        return false;
    if (HasOwnRole(*bone))
        return true;
    const auto known = answers_.find(bone);
    if (known != answers_.end())
        return known->second;
    // Depth first on an explicit stack (a hierarchy may be tens of thousands
    // of levels deep); a bone is needed as soon as one child is. Provisional
    // answers first, so that a parent loop ends the descent.
    struct Frame {
        const MMDBone* bone;
        u32 next;
    };
    Array<Frame> stack;
    stack.PushBack({bone, 0});
    answers_[bone] = false;
    bool childNeeded = false;
    // Each turn works on the deepest open bone. With A > B > C and only C weighted, asking for A
    // pushes B, finds C's role, answers true for B, then true for A.
    for (;;) {
        // Fetched anew each turn, since PushBack may move the frames.
        Frame& frame = stack.Back();
        bool needed = childNeeded;
        bool descended = false;
        const Array<MMDBone*>& children = children_.Of(frame.bone);
        while (!needed && frame.next < children.Count()) {
            // next advances before the descent, so the frame resumes with the following sibling.
            const MMDBone* child = children[frame.next++];
            if (PlacedByChains(*child))
                continue;
            if (HasOwnRole(*child)) {
                needed = true;
                break;
            }
            const auto answer = answers_.find(child);
            if (answer != answers_.end()) {
                needed = answer->second;
                continue;
            }
            answers_[child] = false;
            stack.PushBack({child, 0});
            descended = true;
            break;
        }
        if (descended) {
            childNeeded = false;
            continue;
        }
        // Replaces the provisional false; childNeeded then carries the answer to the parent frame.
        answers_[frame.bone] = needed;
        stack.Resize(stack.Count() - 1);
        if (stack.Empty())
            return needed;
        childNeeded = needed;
    }
}

MMDBone* FindAncestorByType(const MMDBone* bone, i8 MMDBone::*type, i32 t)
{
    if (!bone)
        return nullptr;
    const u32 limit = AncestorLimit(*bone);
    MMDBone* up = bone->parent;
    for (u32 step = 0; up && step < limit; ++step, up = up->parent)
        if (up->*type == t)
            return up;
    return nullptr;
}

bool IsBoneNeeded(const MMDModel& model, const MMDBone* bone, const XMLConfig& configuration)
{
    // Both tables are built for this one question; a caller asking about many bones should keep
    // one BoneNeeds. The children come first because needs refers to them.
    const BoneChildren children(model);
    BoneNeeds needs(model, configuration.globalSettings, children);
    return needs.IsNeeded(bone);
}

std::shared_ptr<MMDBone> FindAncestorByBodyType(const MMDBone* bone, i32 t)
{
    return Shared(FindAncestorByType(bone, &MMDBone::bodyBoneType, t));
}

std::shared_ptr<MMDBone> FindAncestorByArmType(const MMDBone* bone, i32 t)
{
    return Shared(FindAncestorByType(bone, &MMDBone::armBoneType, t));
}

std::shared_ptr<MMDBone> FindAncestorByLegType(const MMDBone* bone, i32 t)
{
    return Shared(FindAncestorByType(bone, &MMDBone::legBoneType, t));
}

std::shared_ptr<MMDBone> FindAncestorByHandType(const MMDBone* bone, i32 t)
{
    return Shared(FindAncestorByType(bone, &MMDBone::handBoneType, t));
}

} // namespace VELMORA
