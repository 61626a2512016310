#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/Types.h"
#include "motion/VMDKeyFrames.h"

namespace VELMORA {

// The IK switches in force after a run of show-IK frames: the first frame's
// display flag and entries as they stand (repeated names included), every
// later frame folded in by VMDShowIKFrame's rule (its flag; each switch
// updates the first entry of the same name and flag, or is appended). The
// entries are found through an index, so folding costs what the folded
// entries cost however many the state holds.
class IKSwitchState {
public:
    // Starts over from `first`.
    void Start(const VMDShowIKFrame& first);
    void Start(VMDShowIKFrame&& first);
    // Folds `frame` in. `changed`, when given, gets the index of every entry
    // the frame set or appended, in the frame's order.
    void Merge(const VMDShowIKFrame& frame, std::vector<u32>* changed = nullptr);

    const VMDShowIKFrame& State() const { return state_; }
    // Hands the state over; the fold starts empty again.
    VMDShowIKFrame Take();

private:
    void Reindex();

    VMDShowIKFrame state_;
    // Name units followed by the fullLength flag -> the first entry so named.
    std::unordered_map<std::u16string, u32> index_;
};

} // namespace VELMORA
