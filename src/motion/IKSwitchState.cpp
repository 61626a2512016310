#include "motion/IKSwitchState.h"

#include <utility>

namespace VELMORA {

namespace {

// The flag closes the key, so a name and its flag cannot be read as another
// name and flag.
std::u16string KeyOf(const VMDIKState& entry)
{
    std::u16string key(entry.name.CStr(), entry.name.length);
    key.push_back(entry.fullLength != 0 ? u'\1' : u'\0');
    return key;
}

} // namespace

void IKSwitchState::Start(const VMDShowIKFrame& first)
{
    state_ = VMDShowIKFrame();
    state_.show = first.show;
    state_.states = first.states;
    state_.frame = first.frame;
    Reindex();
}

void IKSwitchState::Start(VMDShowIKFrame&& first)
{
    state_ = std::move(first);
    Reindex();
}

void IKSwitchState::Reindex()
{
    index_.clear();
    index_.reserve(state_.states.Count());
    for (u32 i = 0; i < state_.states.Count(); ++i)
        index_.try_emplace(KeyOf(state_.states[i]), i); // the first entry of a name wins
}

void IKSwitchState::Merge(const VMDShowIKFrame& frame, std::vector<u32>* changed)
{
    state_.show = frame.show;
    for (const VMDIKState& incoming : frame.states) {
        const auto [at, added] = index_.try_emplace(KeyOf(incoming), state_.states.Count());
        if (!added)
            state_.states[at->second].enabled = incoming.enabled;
        else if (!state_.states.PushBack(incoming)) {
            index_.erase(at); // out of memory: the switch is lost, the index stays true
            continue;
        }
        if (changed)
            changed->push_back(at->second);
    }
}

VMDShowIKFrame IKSwitchState::Take()
{
    VMDShowIKFrame state = std::move(state_);
    state_ = VMDShowIKFrame();
    index_.clear();
    return state;
}

} // namespace VELMORA
