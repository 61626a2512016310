// Passes 2 to 4 of the humanoid classification over a whole model, with
// indexes instead of walks, so that a model of 65,535 bones in one deep
// chain or in thousands of look-alike limbs takes time near linear in its
// bone count. The results and log lines are those of the bone-by-bone walks
// (HumanoidChains.cpp), clearings seen by later bones included: every index
// follows the clearings as they happen. Levels only ever drop to 0, so
// each index only ever loses entries.
//
// The indexes need both parent links to form trees; a model whose links
// loop (or that lists bones oddly) is left to the walks.
#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <set>
#include <tuple>
#include <vector>

#include "foundation/Log.h"
#include "model/humanoid/HumanoidClassification.h"
#include "model/humanoid/HumanoidPasses.h"
#include "model/records/MMDBone.h"
#include "model/records/MMDModel.h"

namespace VELMORA {

namespace {

constexpr i32 kNone = -1;
// KindAt reads kChainKinds with slots 0 to 3 and every table below has one row per slot, so this
// number has to agree with the length of that list.
constexpr u32 kKindCount = 4;
// The highest level a kind may have here. The arrays below are sized from it and indexed by level
// without a check, so a kind with a sixth level needs this raised first.
constexpr i32 kMostLevels = 5;
// Distinct match modes per kind and level the indexes keep apart.
constexpr std::size_t kMostModes = 4;

HumanKind KindAt(u32 slot) { return kChainKinds[slot]; }

i32 PositionOf(const MMDModel& model, const MMDBone* bone)
{
    // A negative index turns into a huge unsigned value and fails the range test too. The slot
    // must also hold this very bone, since an unlisted bone can carry an index that belongs to
    // another.
    if (!bone || static_cast<u32>(bone->index) >= model.bones.Count())
        return kNone;
    return model.bones[static_cast<u32>(bone->index)].get() == bone ? bone->index : kNone;
}

// Follows the links up from each unvisited node and marks the path. Meeting a node of the same
// path again is a loop; meeting a finished one ends the walk, so each node joins a path only once
// and the time is linear. With 0 linked to 1 and 1 to 0, the path is 0, 1, and then 0 is found
// still on it: false.
bool Acyclic(const std::vector<i32>& parent)
{
    enum : u8 { kUnseen, kOnPath, kDone };
    std::vector<u8> state(parent.size(), kUnseen);
    std::vector<i32> path;
    for (std::size_t start = 0; start < parent.size(); ++start) {
        path.clear();
        i32 current = static_cast<i32>(start);
        while (current != kNone && state[static_cast<u32>(current)] == kUnseen) {
            state[static_cast<u32>(current)] = kOnPath;
            path.push_back(current);
            current = parent[static_cast<u32>(current)];
        }
        if (current != kNone && state[static_cast<u32>(current)] == kOnPath)
            return false;
        for (i32 visited : path)
            state[static_cast<u32>(visited)] = kDone;
    }
    return true;
}

// The nearest marked node at or after a node along fixed links (towards the
// root of a tree, or to the next position of a sequence); marks are only
// ever removed. Path halving keeps every search short.
class NearestMarked {
public:
    // A marked node links to itself, which is how Find knows it; any other starts with its fixed
    // link. The links are kept by pointer for Unmark, so that vector must outlive this object and
    // stay unchanged.
    template <typename Marked>
    void Init(const std::vector<i32>& links, Marked marked)
    {
        links_ = &links;
        link_.resize(links.size());
        for (std::size_t i = 0; i < links.size(); ++i)
            link_[i] = marked(static_cast<i32>(i)) ? static_cast<i32>(i) : links[i];
    }

    // With links 5 to 4 to 3 to 2 and only 2 marked, the first search from 5 points 5 at 3 and
    // reaches 2 from there; the next one points 5 straight at 2. kNone is accepted and returned,
    // so callers can pass a root's missing parent.
    i32 Find(i32 node)
    {
        while (node != kNone) {
            const i32 next = link_[static_cast<u32>(node)];
            if (next == node)
                return node;
            if (next == kNone)
                return kNone;
            const i32 after = link_[static_cast<u32>(next)];
            link_[static_cast<u32>(node)] = after;
            if (after == next)
                return next;
            node = after;
        }
        return kNone;
    }

    // Restoring the fixed link is enough. Shortened links of other nodes may still lead here, and
    // their searches then go on from this node; what those links skipped had no mark and never
    // gets one back.
    void Unmark(i32 node) { link_[static_cast<u32>(node)] = (*links_)[static_cast<u32>(node)]; }

private:
    const std::vector<i32>* links_ = nullptr;
    std::vector<i32> link_;
};

// Children per node in node order, as one flat table.
class Children {
public:
    // A counting sort by parent: the children of node n lie in list_ from first_[n] up to first_[n
    // + 1]. Parents -1, 0, 0, 1 give first_ as 0, 2, 3, 3, 3 and list_ as 1, 2, 3, so node 0 has 1
    // and 2, node 1 has 3, and the others have empty runs.
    explicit Children(const std::vector<i32>& parent)
    {
        const std::size_t count = parent.size();
        first_.assign(count + 1, 0);
        for (i32 p : parent)
            if (p != kNone)
                ++first_[static_cast<u32>(p) + 1];
        for (std::size_t i = 0; i < count; ++i)
            first_[i + 1] += first_[i];
        list_.resize(first_[count]);
        std::vector<u32> next(first_.begin(), first_.end() - 1);
        for (std::size_t i = 0; i < count; ++i)
            if (parent[i] != kNone)
                list_[next[static_cast<u32>(parent[i])]++] = static_cast<i32>(i);
    }

    const i32* begin(i32 node) const { return list_.data() + first_[static_cast<u32>(node)]; }
    const i32* end(i32 node) const { return list_.data() + first_[static_cast<u32>(node) + 1]; }

private:
    std::vector<u32> first_;
    std::vector<i32> list_;
};

// What every pass shares: the parent links as positions in `bones`.
struct Links {
    // Parent pointers (the ancestor walks) and file parents (the
    // descendant searches).
    std::vector<i32> up;
    std::vector<i32> file;

    // False when the links do not form trees of listed bones, or a bone of
    // sortedBones is not listed, or a bone above the listed ones holds a
    // level the walks would see.
    bool Build(const MMDModel& model)
    {
        const u32 count = model.bones.Count();
        up.assign(count, kNone);
        file.assign(count, kNone);
        for (u32 i = 0; i < count; ++i) {
            const MMDBone& bone = *model.bones[i];
            // Index and position are used as one and the same from here on, so a list in another
            // order is refused.
            if (bone.index != static_cast<i32>(i))
                return false;
            up[i] = PositionOf(model, bone.parent);
            // A parent outside the list becomes kNone, which ends every search there. That gives
            // the walks' result only when nothing above the listed bones matters.
            if (up[i] == kNone && !QuietAbove(model, bone.parent))
                return false;
            // Any number outside the list, -1 included, counts as no parent.
            if (static_cast<u32>(bone.originalParentBoneID) < count)
                file[i] = bone.originalParentBoneID;
        }
        // The passes turn each bone of sortedBones into a position and index with it untested, so
        // an unlisted one has to be refused here.
        for (const std::shared_ptr<MMDBone>& bone : model.sortedBones)
            if (PositionOf(model, bone.get()) == kNone)
                return false;
        return Acyclic(up) && Acyclic(file);
    }

private:
    // Bones outside the list above a listed one (the root): a short chain to
    // the top without chain levels.
    static bool QuietAbove(const MMDModel& model, const MMDBone* bone)
    {
        for (u32 steps = 0; bone; bone = bone->parent, ++steps) {
            // The step limit also ends a loop among unlisted bones. A listed bone above an
            // unlisted one is refused because `up` has already lost the link between them.
            if (steps > 8 || PositionOf(model, bone) != kNone)
                return false;
            for (HumanKind kind : kChainKinds)
                if (HumanLevel(*bone, kind) != 0)
                    return false;
        }
        return true;
    }
};

// ---------------------------------------------------------------- pass 2

class ChainCheck {
public:
    // A bone keeps its level only when the lower levels stand above it along the parent pointers
    // and the next higher ones below it along the file parents. thumb_ is filled first because
    // Marked reads it, and order_ before InitBelow, which walks it. The highest level gets no
    // index above, since no upward search ever seeks it.
    ChainCheck(MMDModel& model, const Links& links) : model_(model), links_(links)
    {
        const i32 count = static_cast<i32>(model.bones.Count());
        thumb_.resize(static_cast<u32>(count));
        for (i32 i = 0; i < count; ++i)
            thumb_[static_cast<u32>(i)] = IsFirstThumbJoint(Bone(i)) ? 1 : 0;
        order_ = BottomUp(links.file);
        for (u32 slot = 0; slot < kKindCount; ++slot) {
            const HumanKind kind = KindAt(slot);
            const i32 max = MaxHumanLevel(kind);
            for (i32 level = 1; level < max; ++level)
                above_[slot][static_cast<u32>(level)].Init(
                    links.up, [&](i32 b) { return Marked(slot, level, b); });
            InitBelow(slot);
        }
    }

    void Run()
    {
        for (const std::shared_ptr<MMDBone>& bone : model_.sortedBones)
            Check(PositionOf(model_, bone.get()));
    }

private:
    MMDBone& Bone(i32 b) const { return *model_.bones[static_cast<u32>(b)]; }

    bool Marked(u32 slot, i32 level, i32 b) const
    {
        const HumanKind kind = KindAt(slot);
        // While it looks for hand level 2, the upward search changes its aim at a first thumb
        // joint, so it must stop at such a bone whatever level the bone has.
        return HumanLevel(Bone(b), kind) == level || (kind == HumanKind::kHand && level == 2 && thumb_[static_cast<u32>(b)]);
    }

    // Children before their parents.
    static std::vector<i32> BottomUp(const std::vector<i32>& parent)
    {
        // Listing the roots and then the children of each listed node puts parents first; the
        // reversal turns that round. The list grows while k walks it, so a deep chain costs no
        // recursion.
        const Children children(parent);
        std::vector<i32> order;
        order.reserve(parent.size());
        for (std::size_t i = 0; i < parent.size(); ++i)
            if (parent[i] == kNone)
                order.push_back(static_cast<i32>(i));
        for (std::size_t k = 0; k < order.size(); ++k)
            for (const i32* c = children.begin(order[k]); c != children.end(order[k]); ++c)
                order.push_back(*c);
        std::reverse(order.begin(), order.end());
        return order;
    }

    // below(b, s): b's file subtree, b included, holds levels s, s + 1, ...
    // up to the maximum in order downwards; counts(b, s): how many children
    // of b have below(child, s).
    u32 Slot(i32 b, i32 level) const { return static_cast<u32>(b) * (kMostLevels + 2) + static_cast<u32>(level); }

    // Either b starts the run itself and a child's subtree holds the rest, or a child's subtree
    // holds the whole run. With a maximum of 3, a bone of level 2 gives true for 2 only if some
    // child has 3; a bone without a level just passes on what its children have.
    bool ComputeBelow(u32 slot, i32 b, i32 s) const
    {
        const i32 max = MaxHumanLevel(KindAt(slot));
        const bool below = s == max || counts_[slot][Slot(b, s + 1)] > 0;
        return (HumanLevel(Bone(b), KindAt(slot)) == s && below) || counts_[slot][Slot(b, s)] > 0;
    }

    void InitBelow(u32 slot)
    {
        const i32 max = MaxHumanLevel(KindAt(slot));
        below_[slot].assign(links_.file.size() * (kMostLevels + 2), 0);
        counts_[slot].assign(links_.file.size() * (kMostLevels + 2), 0);
        // A bone's counts are complete when it is reached, because all its children came earlier
        // in order_ and have added theirs.
        for (i32 b : order_) {
            const i32 parent = links_.file[static_cast<u32>(b)];
            for (i32 s = 1; s <= max; ++s) {
                const bool below = ComputeBelow(slot, b, s);
                below_[slot][Slot(b, s)] = below ? 1 : 0;
                if (below && parent != kNone)
                    ++counts_[slot][Slot(parent, s)];
            }
        }
    }

    // A level of `b` is gone: below() values turn false up the file tree.
    void LevelGone(u32 slot, i32 b, i32 level)
    {
        // The level must be cleared before this is called, since ComputeBelow reads it again. When
        // a value turns false, the parent is looked at twice: for s, which it may have had through
        // this child, and for s - 1, which it may have started itself with s beneath. Each value
        // turns false at most once, so all clearings together cost no more than the table's size.
        std::vector<std::pair<i32, i32>> pending{{b, level}};
        while (!pending.empty()) {
            const auto [node, s] = pending.back();
            pending.pop_back();
            if (s < 1 || !below_[slot][Slot(node, s)] || ComputeBelow(slot, node, s))
                continue;
            below_[slot][Slot(node, s)] = 0;
            const i32 parent = links_.file[static_cast<u32>(node)];
            if (parent == kNone)
                continue;
            --counts_[slot][Slot(parent, s)];
            pending.push_back({parent, s});
            pending.push_back({parent, s - 1});
        }
    }

    // Climbs from each level found to the next lower one, with other bones allowed in between: a
    // bone of level 4 needs 3, then 2, then 1 above it. On a hand chain a first thumb joint makes
    // level 2 unnecessary, so the search goes on for 1, whether that joint is b itself or is met
    // on the way.
    bool HasAncestorChain(u32 slot, i32 b, i32 level)
    {
        const bool hand = KindAt(slot) == HumanKind::kHand;
        i32 sought = level - 1;
        if (hand && sought == 2 && thumb_[static_cast<u32>(b)])
            sought = 1;
        for (i32 at = links_.up[static_cast<u32>(b)]; at != kNone; at = links_.up[static_cast<u32>(at)]) {
            at = above_[slot][static_cast<u32>(sought)].Find(at);
            if (at == kNone)
                return false;
            if (HumanLevel(Bone(at), KindAt(slot)) == sought && --sought == 0)
                return true;
            if (hand && sought == 2 && thumb_[static_cast<u32>(at)])
                sought = 1;
        }
        return false;
    }

    void Check(i32 b)
    {
        MMDBone& bone = Bone(b);
        for (u32 slot = 0; slot < kKindCount; ++slot) {
            const HumanKind kind = KindAt(slot);
            const i32 level = HumanLevel(bone, kind);
            if (level == 0)
                continue;
            const i32 max = MaxHumanLevel(kind);
            const bool above = level == 1 || HasAncestorChain(slot, b, level);
            // The level above is judged first, and the count answers for the children without a
            // search. A bone that passes is not revisited, even if a bone it relied on is cleared
            // later in the order.
            const bool below = above && (level == max || counts_[slot][Slot(b, level + 1)] > 0);
            if (below) {
                LogPrintfW(kLogConsole, u"Level1 Passed %d - %s", level, bone.nameJp.CStr());
                continue;
            }
            ClearHumanKind(bone, kind);
            // A first thumb joint keeps its mark for hand level 2 after losing its level, because
            // upward searches must still stop there. The highest level has no index to update.
            if (level < max && !(kind == HumanKind::kHand && level == 2 && thumb_[static_cast<u32>(b)]))
                above_[slot][static_cast<u32>(level)].Unmark(b);
            LevelGone(slot, b, level);
        }
    }

    MMDModel& model_;
    const Links& links_;
    std::vector<u8> thumb_;
    std::vector<i32> order_;
    std::array<std::array<NearestMarked, kMostLevels>, kKindCount> above_;
    std::array<std::vector<u8>, kKindCount> below_;
    std::array<std::vector<u32>, kKindCount> counts_;
};

// ---------------------------------------------------------------- pass 3

class ChainDuplicates {
public:
    // Among bones of one kind and level on one line of descent, the lower match mode stays. Build
    // must have returned true before Run is called. The two indexes are numbered differently:
    // above_ by bone position along the parent pointers, below_ by place in the tour of the file
    // tree.
    ChainDuplicates(MMDModel& model, const Links& links) : model_(model), links_(links) {}

    // False when a kind and level hold more distinct match modes than kept.
    bool Build()
    {
        const u32 count = model_.bones.Count();
        // Positions in depth-first file order: a subtree is a range.
        const Children children(links_.file);
        entry_.assign(count, 0);
        exit_.assign(count, 0);
        std::vector<std::pair<i32, const i32*>> path;
        // A bone's subtree takes the places from its entry up to, but not including, its exit. If
        // 0 has children 1 and 2, and 1 has child 3, the entries of 0, 1, 3, 2 are 0, 1, 2, 3;
        // bone 1 exits at 3, so only place 2, bone 3, lies beneath it.
        u32 clock = 0;
        for (u32 root = 0; root < count; ++root) {
            if (links_.file[root] != kNone)
                continue;
            entry_[root] = clock++;
            path.push_back({static_cast<i32>(root), children.begin(static_cast<i32>(root))});
            while (!path.empty()) {
                auto& [node, next] = path.back();
                if (next == children.end(node)) {
                    exit_[static_cast<u32>(node)] = clock;
                    path.pop_back();
                    continue;
                }
                // The cursor moves on before the push, because the push may move the vector's
                // storage and leave node and next dangling.
                const i32 child = *next++;
                entry_[static_cast<u32>(child)] = clock++;
                path.push_back({child, children.begin(child)});
            }
        }
        atEntry_.assign(count, kNone);
        for (u32 i = 0; i < count; ++i)
            atEntry_[entry_[i]] = static_cast<i32>(i);
        // A plain sequence, each place linked to the next, so that NearestMarked finds the next
        // marked place of the tour. It is finished before the indexes are built, as they keep a
        // pointer to it.
        following_.resize(count);
        for (u32 i = 0; i < count; ++i)
            following_[i] = i + 1 < count ? static_cast<i32>(i + 1) : kNone;

        for (u32 slot = 0; slot < kKindCount; ++slot) {
            const HumanKind kind = KindAt(slot);
            for (i32 level = 1; level <= MaxHumanLevel(kind); ++level) {
                std::vector<i32>& modes = modes_[slot][static_cast<u32>(level)];
                for (u32 i = 0; i < count; ++i) {
                    const MMDBone& bone = *model_.bones[i];
                    const i32 mode = HumanMatchMode(*model_.bones[i], kind);
                    if (HumanLevel(bone, kind) == level && std::find(modes.begin(), modes.end(), mode) == modes.end())
                        modes.push_back(mode);
                }
                // There is no room for a fifth mode, so the caller gets false; nothing has been
                // cleared by then.
                if (modes.size() > kMostModes)
                    return false;
                for (std::size_t m = 0; m < modes.size(); ++m) {
                    const auto marked = [&](i32 b) {
                        MMDBone& bone = *model_.bones[static_cast<u32>(b)];
                        return HumanLevel(bone, kind) == level && HumanMatchMode(bone, kind) == modes[m];
                    };
                    above_[slot][static_cast<u32>(level)][m].Init(links_.up, marked);
                    below_[slot][static_cast<u32>(level)][m].Init(
                        following_, [&](i32 e) { return marked(atEntry_[static_cast<u32>(e)]); });
                }
            }
        }
        return true;
    }

    void Run()
    {
        for (const std::shared_ptr<MMDBone>& bone : model_.sortedBones)
            Remove(PositionOf(model_, bone.get()));
    }

private:
    MMDBone& Bone(i32 b) const { return *model_.bones[static_cast<u32>(b)]; }

    void Clear(u32 slot, i32 b)
    {
        MMDBone& bone = Bone(b);
        const HumanKind kind = KindAt(slot);
        // Level and mode choose the index to unmark, so both are read before the clearing sets the
        // level to 0. The mode is sure to be found, as Build listed each one in use at that level.
        const i32 level = HumanLevel(bone, kind);
        const i32 mode = HumanMatchMode(bone, kind);
        ClearHumanKind(bone, kind);
        if (level == 0)
            return;
        const std::vector<i32>& modes = modes_[slot][static_cast<u32>(level)];
        const std::size_t m = static_cast<std::size_t>(std::find(modes.begin(), modes.end(), mode) - modes.begin());
        above_[slot][static_cast<u32>(level)][m].Unmark(b);
        below_[slot][static_cast<u32>(level)][m].Unmark(static_cast<i32>(entry_[static_cast<u32>(b)]));
    }

    // Clears every ancestor of `b` of this level in mode slot m.
    void ClearAbove(u32 slot, i32 b, i32 level, std::size_t m)
    {
        NearestMarked& marks = above_[slot][static_cast<u32>(level)][m];
        // The search starts at the parent and moves on from the parent of each bone it clears, so
        // b itself is never touched.
        for (i32 at = marks.Find(links_.up[static_cast<u32>(b)]); at != kNone;
             at = marks.Find(links_.up[static_cast<u32>(at)]))
            Clear(slot, at);
    }

    void Remove(i32 b)
    {
        MMDBone& bone = Bone(b);
        for (u32 slot = 0; slot < kKindCount; ++slot) {
            const HumanKind kind = KindAt(slot);
            const i32 level = HumanLevel(bone, kind);
            const i32 mode = HumanMatchMode(bone, kind);
            if (level == 0)
                continue;
            const std::vector<i32>& modes = modes_[slot][static_cast<u32>(level)];
            // For level 1 of the arm the match mode does not count: every such bone above gives
            // way to this one, and nothing below is cleared.
            if (kind == HumanKind::kArm && level == 1) {
                for (std::size_t m = 0; m < modes.size(); ++m)
                    ClearAbove(slot, b, level, m);
                continue;
            }
            // Bones above go only when their mode is higher, bones below also when it is equal, so
            // the upper one wins a tie. A bone of mode 1 clears a 2 above it and a 1 or 2 below
            // it, but leaves a 1 above alone.
            for (std::size_t m = 0; m < modes.size(); ++m)
                if (modes[m] > mode)
                    ClearAbove(slot, b, level, m);
            const u32 from = entry_[static_cast<u32>(b)] + 1;
            const u32 to = exit_[static_cast<u32>(b)];
            for (std::size_t m = 0; m < modes.size(); ++m) {
                // A bone with nothing beneath it has from equal to to. For the last bone of the
                // tour, from is even one past the end of the table, so Find must not be called
                // with it.
                if (modes[m] < mode || from >= to)
                    continue;
                NearestMarked& marks = below_[slot][static_cast<u32>(level)][m];
                // Searching again from the same place moves on only because Clear has unmarked it;
                // without that the loop would never end.
                for (i32 e = marks.Find(static_cast<i32>(from)); e != kNone && static_cast<u32>(e) < to;
                     e = marks.Find(e))
                    Clear(slot, atEntry_[static_cast<u32>(e)]);
            }
        }
    }

    MMDModel& model_;
    const Links& links_;
    std::vector<u32> entry_;
    std::vector<u32> exit_;
    std::vector<i32> atEntry_;
    std::vector<i32> following_;
    std::array<std::array<std::vector<i32>, kMostLevels + 1>, kKindCount> modes_;
    std::array<std::array<std::array<NearestMarked, kMostModes>, kMostLevels + 1>, kKindCount> above_;
    std::array<std::array<std::array<NearestMarked, kMostModes>, kMostLevels + 1>, kKindCount> below_;
};

// ---------------------------------------------------------------- pass 4

class SeparateDuplicates {
public:
    // Bones anywhere in the model that share kind, level, side and finger but differ in match mode
    // compete here, and the higher mode loses together with all below it. Every bone is filed
    // before Run, so a bone finds its rivals by key instead of going through the whole list.
    SeparateDuplicates(MMDModel& model, const Links& links)
        : model_(model), below_(links.up), keys_(model.bones.Count() * kKindCount),
          cleared_(model.bones.Count() * kKindCount, 0)
    {
        for (u32 i = 0; i < model.bones.Count(); ++i)
            Rekey(static_cast<i32>(i));
    }

    void Run()
    {
        for (const std::shared_ptr<MMDBone>& bone : model_.sortedBones)
            Remove(PositionOf(model_, bone.get()));
    }

private:
    // Kind, level, side, finger, match mode.
    using Key = std::tuple<u32, i32, i32, i32, i32>;
    struct Entry {
        bool listed = false;
        Key key;
    };

    MMDBone& Bone(i32 b) const { return *model_.bones[static_cast<u32>(b)]; }

    // Files bone b under the keys its fields now give.
    void Rekey(i32 b)
    {
        MMDBone& bone = Bone(b);
        // All kinds are looked at, not just the one cleared, because side and finger belong to the
        // bone and are part of its key for each kind. The old key is kept in the entry, since the
        // fields may no longer give it.
        for (u32 slot = 0; slot < kKindCount; ++slot) {
            const HumanKind kind = KindAt(slot);
            Entry& entry = keys_[static_cast<u32>(b) * kKindCount + slot];
            const i32 level = HumanLevel(bone, kind);
            const Key key{slot, level, bone.side, bone.finger, HumanMatchMode(bone, kind)};
            if (entry.listed && (level == 0 || entry.key != key)) {
                sets_[entry.key].erase(static_cast<u32>(b));
                entry.listed = false;
            }
            if (level != 0 && !entry.listed) {
                sets_[key].insert(static_cast<u32>(b));
                entry = {true, key};
            }
        }
    }

    // Clears the kind on b and every bone below it through the parent
    // pointers. A bone cleared so once has its whole subtree cleared, and
    // clearing again would change nothing, so later walks stop there.
    void ClearWithBonesBelow(u32 slot, i32 b)
    {
        // A list of pending bones replaces recursion, which a very deep chain could take beyond
        // the stack. Each bone is refiled at once, so the sets agree with the levels before the
        // next comparison.
        std::vector<i32> pending{b};
        while (!pending.empty()) {
            const i32 node = pending.back();
            pending.pop_back();
            u8& done = cleared_[static_cast<u32>(node) * kKindCount + slot];
            if (done)
                continue;
            done = 1;
            ClearHumanKind(Bone(node), KindAt(slot));
            Rekey(node);
            pending.insert(pending.end(), below_.begin(node), below_.end(node));
        }
    }

    // The first bone after position `after` (-1: from the start) filed in
    // one of `sets`.
    static i32 Next(const std::vector<const std::set<u32>*>& sets, i32 after)
    {
        // Merges the sets into one ascending order of positions, the order of a walk over the bone
        // list. Sets holding 4, 9 and 6 give 4, 6, 9 and then kNone; an empty set adds nothing.
        i32 best = kNone;
        for (const std::set<u32>* set : sets) {
            const auto first = after == kNone ? set->begin() : set->upper_bound(static_cast<u32>(after));
            if (first != set->end() && (best == kNone || static_cast<i32>(*first) < best))
                best = static_cast<i32>(*first);
        }
        return best;
    }

    void Remove(i32 b)
    {
        MMDBone& bone = Bone(b);
        for (u32 slot = 0; slot < kKindCount; ++slot) {
            const HumanKind kind = KindAt(slot);
            const i32 level = HumanLevel(bone, kind);
            const i32 mode = HumanMatchMode(bone, kind);
            if (level == 0)
                continue;
            // The bones that differ from this one in match mode only.
            std::vector<const std::set<u32>*> others;
            // Keys sort by their parts from left to right, so all modes of one kind, level, side
            // and finger lie together. Starting at the smallest possible mode finds the first, and
            // the loop stops at the first key that differs earlier.
            const Key first{slot, level, bone.side, bone.finger, std::numeric_limits<i32>::min()};
            for (auto it = sets_.lower_bound(first); it != sets_.end(); ++it) {
                const Key& key = it->first;
                if (std::get<0>(key) != slot || std::get<1>(key) != level || std::get<2>(key) != bone.side ||
                    std::get<3>(key) != bone.finger)
                    break;
                if (std::get<4>(key) != mode)
                    others.push_back(&it->second);
            }
            // The clearing in this loop erases from the sets, so the search goes by position and
            // holds no iterator. The pointers in `others` stay good: an emptied set remains in the
            // map, and std::map does not move its elements.
            for (i32 other = Next(others, -1); other != kNone; other = Next(others, other)) {
                // This bone may lie below one removed a step earlier.
                if (HumanLevel(bone, kind) == 0)
                    break;
                MMDBone& o = Bone(other);
                // With mode 1 at position 10 and mode 3 at position 40, bone 10 clears 40 when its
                // turn comes first, and bone 40 clears itself when it does. Bones of equal mode
                // are not rivals, and both stay.
                if (HumanMatchMode(o, kind) > mode) {
                    LogPrintfW(kLogConsole, u"RemoveHierarchy %d - %s", level, o.nameJp.CStr());
                    ClearWithBonesBelow(slot, other);
                } else {
                    LogPrintfW(kLogConsole, u"RemoveHierarchy %d - %s", level, bone.nameJp.CStr());
                    ClearWithBonesBelow(slot, b);
                    break;
                }
            }
        }
    }

    // Unlike the other passes, this one does not keep the links; below_ holds its own table of
    // children by parent pointer.
    MMDModel& model_;
    const Children below_;
    std::map<Key, std::set<u32>> sets_;
    std::vector<Entry> keys_;
    std::vector<u8> cleared_;
};

} // namespace

bool RunIndexedChainPass(MMDModel& model, i32 pass)
{
    // The links and indexes are built anew for each pass, from the levels the pass before has
    // left. Each false is returned before a level is cleared, so the walks can start on an
    // unchanged model.
    Links links;
    if (!links.Build(model))
        return false;
    switch (pass) {
    case 2:
        ChainCheck(model, links).Run();
        return true;
    case 3: {
        ChainDuplicates duplicates(model, links);
        if (!duplicates.Build())
            return false;
        duplicates.Run();
        return true;
    }
    case 4:
        SeparateDuplicates(model, links).Run();
        return true;
    // Any other number does nothing and counts as done, provided the links could be built.
    default:
        return true;
    }
}

} // namespace VELMORA
