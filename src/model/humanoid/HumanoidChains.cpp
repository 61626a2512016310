// Passes 2 to 4 of the humanoid classification: the hierarchy checks.
//
// Walks up follow the parent pointers; walks down follow
// originalParentBoneID (passes 2 and 3) or the parent pointers (pass 4).
// The readers cut parent loops, but every walk here is bounded or keeps a
// visited set anyway, so a loop that slipped through cannot hang the reader.
#include <algorithm>
#include <string_view>
#include <vector>

#include "foundation/Log.h"
#include "model/humanoid/HumanoidClassification.h"
#include "model/humanoid/HumanoidPasses.h"
#include "model/records/MMDBone.h"
#include "model/records/MMDModel.h"

namespace VELMORA {

namespace {

enum class Link { kFileParent, kParentPointer };

// The listed parent of `bone` along `link`, as a position in bones, or -1.
i32 ParentPosition(const MMDModel& model, const MMDBone& bone, Link link)
{
    if (link == Link::kFileParent)
        return bone.originalParentBoneID;
    const MMDBone* parent = bone.parent;
    if (!parent || static_cast<u32>(parent->index) >= model.bones.Count())
        return -1;
    return model.bones[static_cast<u32>(parent->index)].get() == parent ? parent->index : -1;
}

// Children of every listed bone, in file order, as one flat table.
class ChildTable {
public:
    ChildTable(const MMDModel& model, Link link)
    {
        const u32 count = model.bones.Count();
        first_.assign(count + 1, 0);
        std::vector<i32> parents(count, -1);
        for (u32 i = 0; i < count; ++i) {
            const i32 p = ParentPosition(model, *model.bones[i], link);
            if (static_cast<u32>(p) < count) {
                parents[i] = p;
                ++first_[static_cast<u32>(p) + 1];
            }
        }
        for (u32 i = 0; i < count; ++i)
            first_[i + 1] += first_[i];
        children_.resize(first_[count]);
        std::vector<u32> next(first_.begin(), first_.end() - 1);
        for (u32 i = 0; i < count; ++i)
            if (parents[i] >= 0)
                children_[next[static_cast<u32>(parents[i])]++] = i;
    }

    template <typename Visit>
    void ForEachChild(u32 bone, Visit visit) const
    {
        for (u32 k = first_[bone]; k < first_[bone + 1]; ++k)
            visit(children_[k]);
    }

private:
    std::vector<u32> first_;
    std::vector<u32> children_;
};

} // namespace

// What the chain passes walk, made once per pass (the parent links do not
// change during the classification): the child tables of both links, and
// visit marks that a new walk renews by a generation number instead of
// clearing them bone by bone.
class HumanoidWalks {
public:
    explicit HumanoidWalks(const MMDModel& model)
        : model(model), fileChildren(model, Link::kFileParent), pointerChildren(model, Link::kParentPointer)
    {
    }

    const ChildTable& Children(Link link) const
    {
        return link == Link::kFileParent ? fileChildren : pointerChildren;
    }

    // Starts a walk over `slots` marks; Visit is true the first time.
    void NewWalk(std::size_t slots)
    {
        if (marks_.size() < slots)
            marks_.resize(slots, 0);
        if (++generation_ == 0) {
            std::fill(marks_.begin(), marks_.end(), 0);
            generation_ = 1;
        }
    }
    bool Visit(std::size_t slot)
    {
        if (marks_[slot] == generation_)
            return false;
        marks_[slot] = generation_;
        return true;
    }

    const MMDModel& model;
    const ChildTable fileChildren;
    const ChildTable pointerChildren;

private:
    std::vector<u32> marks_;
    u32 generation_ = 0;
};

namespace {

// Calls `visit` on every listed bone below `bone` along `link`, each once.
template <typename Visit>
void ForEachBoneBelow(HumanoidWalks& walks, const MMDBone& bone, Link link, Visit visit)
{
    const MMDModel& model = walks.model;
    const u32 count = model.bones.Count();
    if (static_cast<u32>(bone.index) >= count)
        return;
    const ChildTable& table = walks.Children(link);
    walks.NewWalk(count);
    std::vector<u32> stack{static_cast<u32>(bone.index)};
    walks.Visit(static_cast<u32>(bone.index));
    while (!stack.empty()) {
        const u32 current = stack.back();
        stack.pop_back();
        table.ForEachChild(current, [&](u32 child) {
            if (!walks.Visit(child))
                return;
            visit(*model.bones[child]);
            stack.push_back(child);
        });
    }
}

// Calls `visit` on every ancestor of `bone`, nearest first, until it returns
// false. Bounded by the bone count plus the bones outside the list.
template <typename Visit>
void ForEachAncestor(MMDBone& bone, Visit visit)
{
    u64 steps = static_cast<u64>(bone.owner ? bone.owner->bones.Count() : 0) + 4;
    for (MMDBone* a = bone.parent; a && steps > 0; a = a->parent, --steps)
        if (!visit(*a))
            return;
}

// Levels level-1 down to 1 in that order on the way up. A thumb's first
// joint may sit right on the wrist: from a bone named as a first thumb
// joint the level still sought drops from 2 (a finger's first joint) to 1.
bool HasAncestorChain(MMDBone& bone, HumanKind kind, i32 level)
{
    i32 sought = level - 1;
    if (kind == HumanKind::kHand && sought == 2 && IsFirstThumbJoint(bone))
        sought = 1;
    bool found = false;
    ForEachAncestor(bone, [&](MMDBone& a) {
        if (HumanLevel(a, kind) == sought && --sought == 0) {
            found = true;
            return false;
        }
        if (kind == HumanKind::kHand && sought == 2 && IsFirstThumbJoint(a))
            sought = 1;
        return true;
    });
    return found;
}

// Levels level+1 up to the maximum in that order on the way down through
// the file's parent indices. Each bone is examined with the lowest level
// still sought on its path, which finds a chain whenever one exists.
bool HasDescendantChain(HumanoidWalks& walks, const MMDBone& bone, HumanKind kind, i32 level)
{
    const MMDModel& model = walks.model;
    const u32 count = model.bones.Count();
    if (static_cast<u32>(bone.index) >= count)
        return false;
    const i32 max = MaxHumanLevel(kind);
    const ChildTable& table = walks.fileChildren;
    struct Step {
        u32 bone;
        i32 sought;
    };
    // One visit per (bone, sought level) keeps a looping file finite.
    walks.NewWalk(static_cast<std::size_t>(count) * (max + 1));
    std::vector<Step> stack;
    const auto push = [&](u32 b, i32 sought) {
        if (walks.Visit(static_cast<std::size_t>(b) * (max + 1) + static_cast<u32>(sought)))
            stack.push_back({b, sought});
    };
    table.ForEachChild(static_cast<u32>(bone.index), [&](u32 child) { push(child, level + 1); });
    while (!stack.empty()) {
        const Step step = stack.back();
        stack.pop_back();
        i32 sought = step.sought;
        if (HumanLevel(*model.bones[step.bone], kind) == sought) {
            if (sought == max)
                return true;
            ++sought;
        }
        table.ForEachChild(step.bone, [&](u32 child) { push(child, sought); });
    }
    return false;
}

void LogRemoved(i32 level, const MMDBone& bone)
{
    LogPrintfW(kLogConsole, u"RemoveHierarchy %d - %s", level, bone.nameJp.CStr());
}

void ClearWithBonesBelow(HumanoidWalks& walks, MMDBone& bone, HumanKind kind)
{
    ClearHumanKind(bone, kind);
    ForEachBoneBelow(walks, bone, Link::kParentPointer, [&](MMDBone& below) { ClearHumanKind(below, kind); });
}

} // namespace

void CheckHumanChains(HumanoidWalks& walks, MMDBone& bone)
{
    for (HumanKind kind : kChainKinds) {
        const i32 level = HumanLevel(bone, kind);
        if (level == 0)
            continue;
        const bool above = level == 1 || HasAncestorChain(bone, kind, level);
        const bool below = above && (level == MaxHumanLevel(kind) || HasDescendantChain(walks, bone, kind, level));
        if (!below) {
            ClearHumanKind(bone, kind);
            continue;
        }
        LogPrintfW(kLogConsole, u"Level1 Passed %d - %s", level, bone.nameJp.CStr());
    }
}

void RemoveChainDuplicates(HumanoidWalks& walks, MMDBone& bone)
{
    for (HumanKind kind : kChainKinds) {
        const i32 level = HumanLevel(bone, kind);
        const i32 mode = HumanMatchMode(bone, kind);
        if (level == 0)
            continue;
        if (kind == HumanKind::kArm && level == 1) {
            // The lowest torso of a chain ("上半身2" under "上半身") starts the arm.
            ForEachAncestor(bone, [&](MMDBone& a) {
                if (HumanLevel(a, kind) == 1)
                    ClearHumanKind(a, kind);
                return true;
            });
            continue;
        }
        ForEachAncestor(bone, [&](MMDBone& a) {
            if (HumanLevel(a, kind) == level && HumanMatchMode(a, kind) > mode)
                ClearHumanKind(a, kind);
            return true;
        });
        ForEachBoneBelow(walks, bone, Link::kFileParent, [&](MMDBone& below) {
            if (HumanLevel(below, kind) == level && HumanMatchMode(below, kind) >= mode)
                ClearHumanKind(below, kind);
        });
    }
}

void RemoveSeparateDuplicates(HumanoidWalks& walks, MMDBone& bone)
{
    const MMDModel& model = walks.model;
    for (HumanKind kind : kChainKinds) {
        const i32 level = HumanLevel(bone, kind);
        const i32 mode = HumanMatchMode(bone, kind);
        if (level == 0)
            continue;
        for (const std::shared_ptr<MMDBone>& other : model.bones) {
            // This bone may lie below one removed a step earlier.
            if (HumanLevel(bone, kind) == 0)
                break;
            if (HumanLevel(*other, kind) != level || other->side != bone.side || other->finger != bone.finger)
                continue;
            const i32 otherMode = HumanMatchMode(*other, kind);
            if (otherMode > mode) {
                LogRemoved(level, *other);
                ClearWithBonesBelow(walks, *other, kind);
            } else if (otherMode < mode) {
                LogRemoved(level, bone);
                ClearWithBonesBelow(walks, bone, kind);
                break;
            }
        }
    }
}

} // namespace VELMORA

namespace VELMORA {

bool IsFirstThumbJoint(const MMDBone& bone)
{
    const std::u16string_view name(bone.nameJp.CStr(), bone.nameJp.Length());
    return name == u"左親指１" || name == u"左親指1" || name == u"右親指１" || name == u"右親指1";
}

void RunHumanoidChainPass(MMDModel& model, i32 pass)
{
    if (!RunIndexedChainPass(model, pass))
        RunWalkedChainPass(model, pass);
}

void RunWalkedChainPass(MMDModel& model, i32 pass)
{
    HumanoidWalks walks(model);
    for (const std::shared_ptr<MMDBone>& bone : model.sortedBones) {
        switch (pass) {
        case 2:
            CheckHumanChains(walks, *bone);
            break;
        case 3:
            RemoveChainDuplicates(walks, *bone);
            break;
        case 4:
            RemoveSeparateDuplicates(walks, *bone);
            break;
        default:
            return;
        }
    }
}

void RunHumanoidChainPass(MMDBone& bone, i32 pass)
{
    if (!bone.owner)
        return;
    HumanoidWalks walks(*bone.owner);
    switch (pass) {
    case 2:
        CheckHumanChains(walks, bone);
        break;
    case 3:
        RemoveChainDuplicates(walks, bone);
        break;
    case 4:
        RemoveSeparateDuplicates(walks, bone);
        break;
    default:
        break;
    }
}

} // namespace VELMORA
