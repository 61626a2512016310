/*
 * Holds animation data as a chain of links: stacks list layers, layers list curve nodes, and curve
 * nodes list the curves on each channel. A curve keeps its keys in three parallel arrays ordered
 * by time, and an index means the same key in all of them. Each link pairs an object pointer with
 * a connection order number. The ForgetObject overrides remove links to an object that is going
 * away, then pass the call to the base class, so no list keeps a dangling pointer.
 */
#include "fbx/FbxAnimation.h"

#include <algorithm>
#include <cstring>

#include "fbx/FbxScene.h"

namespace VELMORA {

FbxAnimCurve* FbxAnimCurve::Create(FbxScene* scene, const char* name)
{
    return FbxCreateInScene<FbxAnimCurve>(scene, name);
}

int FbxAnimCurve::KeyAdd(FbxTime time, int* last)
{
    const i64 ticks = time.Get();
    std::size_t index = times_.size();
    // A time after the last key skips the search and goes to the end. Otherwise, since ticks is
    // not above the last time, lower_bound finds a real element and times_[index] is valid to
    // read. With times 0 and 100, adding 50 gives index 1 and moves 100 to index 2, so indices
    // kept from before an insertion in the middle may be out of date. Adding 100 again returns its
    // index and leaves its value and interpolation alone.
    if (!times_.empty() && ticks <= times_.back()) {
        index = static_cast<std::size_t>(std::lower_bound(times_.begin(), times_.end(), ticks) - times_.begin());
        if (times_[index] == ticks) {
            if (last)
                *last = static_cast<int>(index);
            return static_cast<int>(index);
        }
    }
    const auto at = static_cast<std::ptrdiff_t>(index);
    // All three arrays grow at the same position; leaving one out would pair later times with the
    // wrong values.
    times_.insert(times_.begin() + at, ticks);
    values_.insert(values_.begin() + at, 0.0f);
    interpolations_.insert(interpolations_.begin() + at, FbxAnimCurveDef::eInterpolationCubic);
    if (last)
        *last = static_cast<int>(index);
    return static_cast<int>(index);
}

void FbxAnimCurve::KeySetValue(int index, float value)
{
    if (Valid(index))
        values_[static_cast<std::size_t>(index)] = value;
}

void FbxAnimCurve::KeySetInterpolation(int index, FbxAnimCurveDef::EInterpolationType interpolation)
{
    if (Valid(index))
        interpolations_[static_cast<std::size_t>(index)] = interpolation;
}

FbxTime FbxAnimCurve::KeyGetTime(int index) const
{
    return Valid(index) ? FbxTime(times_[static_cast<std::size_t>(index)]) : FbxTime();
}

float FbxAnimCurve::KeyGetValue(int index) const
{
    // The 0 for a bad index looks like a real key value, so callers that must tell them apart
    // check against KeyGetCount.
    return Valid(index) ? values_[static_cast<std::size_t>(index)] : 0.0f;
}

FbxAnimCurveDef::EInterpolationType FbxAnimCurve::KeyGetInterpolation(int index) const
{
    return Valid(index) ? interpolations_[static_cast<std::size_t>(index)] : FbxAnimCurveDef::eInterpolationCubic;
}

void FbxAnimCurve::KeyClear()
{
    // Cleared together, because Valid measures only times_ and then indexes the other two.
    times_.clear();
    values_.clear();
    interpolations_.clear();
}

const char* FbxAnimCurveNode::GetChannelName(int channel) const
{
    if (channel < 0 || channel >= GetChannelsCount())
        return nullptr;
    // The pointer refers to the channel's own string, so it is good only while that channel stays
    // unchanged.
    return channels_[static_cast<std::size_t>(channel)].name.c_str();
}

double FbxAnimCurveNode::GetChannelValue(int channel) const
{
    if (channel < 0 || channel >= GetChannelsCount())
        return 0.0;
    return channels_[static_cast<std::size_t>(channel)].value;
}

int FbxAnimCurveNode::GetCurveCount(int channel) const
{
    if (channel < 0 || channel >= GetChannelsCount())
        return 0;
    return static_cast<int>(channels_[static_cast<std::size_t>(channel)].curves.size());
}

FbxAnimCurve* FbxAnimCurveNode::GetCurve(int channel, int index) const
{
    // This covers a bad channel as well, since GetCurveCount returns 0 for it and no index passes.
    if (index < 0 || index >= GetCurveCount(channel))
        return nullptr;
    return channels_[static_cast<std::size_t>(channel)].curves[static_cast<std::size_t>(index)].object;
}

int FbxAnimCurveNode::FindChannel(const char* name) const
{
    // A null name goes straight to -1; with equal names the first channel wins.
    if (name)
        for (std::size_t i = 0; i < channels_.size(); ++i)
            if (channels_[i].name == name)
                return static_cast<int>(i);
    return -1;
}

bool FbxAnimCurveNode::ConnectToChannel(FbxAnimCurve* curve, int channel)
{
    if (!curve || curve->GetScene() != GetScene() || channel < 0 || channel >= GetChannelsCount())
        return false;
    Channel& target = channels_[static_cast<std::size_t>(channel)];
    // Only this channel is searched, so one curve may be connected to several channels of the
    // node.
    if (FindLink(target.curves, curve) >= 0)
        return false;
    // The order number is taken after the checks, so a refused call uses none up.
    target.curves.push_back({curve, NextConnectionOrder()});
    return true;
}

void FbxAnimCurveNode::ForgetObject(FbxObject* gone)
{
    if (gone == static_cast<FbxObject*>(layer_)) {
        layer_ = nullptr;
        layerOrder_ = 0;
    }
    // target_ belongs to the target object, so both pointers are cleared together; keeping target_
    // would leave GetTargetProperty with a handle to data that is gone.
    if (gone == targetObject_) {
        targetObject_ = nullptr;
        target_ = nullptr;
        targetOrder_ = 0;
    }
    // Every channel is searched, as the same curve can be linked from more than one.
    for (Channel& channel : channels_)
        EraseLinksTo(channel.curves, gone);
    FbxObject::ForgetObject(gone);
}

FbxAnimLayer* FbxAnimLayer::Create(FbxScene* scene, const char* name)
{
    return FbxCreateInScene<FbxAnimLayer>(scene, name);
}

FbxAnimCurveNode* FbxAnimLayer::GetMember(int index) const
{
    if (index < 0 || index >= GetMemberCount())
        return nullptr;
    return curveNodes_[static_cast<std::size_t>(index)].object;
}

void FbxAnimLayer::ForgetObject(FbxObject* gone)
{
    EraseLinksTo(curveNodes_, gone);
    FbxObject::ForgetObject(gone);
}

// The base is built before Description, which matters because Declare is called on this object.
FbxAnimStack::FbxAnimStack(const FbxObjectInit& init)
    : FbxObject(init), Description(Declare("Description", FbxPropertyType::String, std::string()))
{
}

FbxAnimStack* FbxAnimStack::Create(FbxScene* scene, const char* name)
{
    return FbxCreateInScene<FbxAnimStack>(scene, name);
}

bool FbxAnimStack::AddMember(FbxAnimLayer* layer)
{
    // The null test stands first because the next one calls through the pointer.
    if (!layer || layer->GetScene() != GetScene() || FindLink(layers_, layer) >= 0)
        return false;
    layers_.push_back({layer, NextConnectionOrder()});
    return true;
}

FbxAnimLayer* FbxAnimStack::GetMember(int index) const
{
    if (index < 0 || index >= GetMemberCount())
        return nullptr;
    return layers_[static_cast<std::size_t>(index)].object;
}

void FbxAnimStack::ForgetObject(FbxObject* gone)
{
    EraseLinksTo(layers_, gone);
    FbxObject::ForgetObject(gone);
}

} // namespace VELMORA
