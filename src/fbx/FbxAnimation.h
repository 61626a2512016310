#pragma once

#include <string>
#include <vector>

#include "fbx/FbxObject.h"
#include "fbx/FbxTime.h"

namespace VELMORA {

class FbxScene;
class FbxAnimCurve;
class FbxAnimCurveNode;

// Channel names of vector properties' curve nodes.
inline constexpr const char* FBXSDK_CURVENODE_COMPONENT_X = "X";
inline constexpr const char* FBXSDK_CURVENODE_COMPONENT_Y = "Y";
inline constexpr const char* FBXSDK_CURVENODE_COMPONENT_Z = "Z";

struct FbxAnimCurveDef {
    // The values are the interpolation bits of FBX key attribute flags.
    enum EInterpolationType {
        eInterpolationConstant = 0x00000002,
        eInterpolationLinear = 0x00000004,
        eInterpolationCubic = 0x00000008,
    };
};

// One animated channel: keys sorted by time, each with a float value and an
// interpolation. Keys at the end are appended in constant time, so baked
// tracks of millions of keys are cheap.
class FbxAnimCurve : public FbxObject {
public:
    explicit FbxAnimCurve(const FbxObjectInit& init) : FbxObject(init) {}
    static FbxAnimCurve* Create(FbxScene* scene, const char* name);

    // Kept for callers written against an SDK; keys need no bracketing here.
    void KeyModifyBegin() {}
    void KeyModifyEnd() {}

    // The index of the key at `time`: a new key (value 0, cubic) unless one
    // exists at that time already. `last` receives the index too.
    int KeyAdd(FbxTime time, int* last = nullptr);
    // Out-of-range indices are ignored.
    void KeySetValue(int index, float value);
    void KeySetInterpolation(int index, FbxAnimCurveDef::EInterpolationType interpolation);
    int KeyGetCount() const { return static_cast<int>(times_.size()); }
    FbxTime KeyGetTime(int index) const;
    float KeyGetValue(int index) const;
    FbxAnimCurveDef::EInterpolationType KeyGetInterpolation(int index) const;
    void KeyClear();

    const std::vector<i64>& KeyTimes() const { return times_; }
    const std::vector<float>& KeyValues() const { return values_; }
    const std::vector<FbxAnimCurveDef::EInterpolationType>& KeyInterpolations() const { return interpolations_; }

private:
    bool Valid(int index) const { return index >= 0 && index < KeyGetCount(); }

    std::vector<i64> times_;
    std::vector<float> values_;
    std::vector<FbxAnimCurveDef::EInterpolationType> interpolations_;
};

// The curves animating one property of one object on one layer, one set of
// curves per channel ("X", "Y", "Z", or a scalar property's own name).
// Made by FbxProperty::GetCurveNode.
class FbxAnimCurveNode : public FbxObject {
public:
    struct Channel {
        std::string name;
        double value; // used where the channel has no curve
        std::vector<FbxLink<FbxAnimCurve>> curves;
    };

    explicit FbxAnimCurveNode(const FbxObjectInit& init) : FbxObject(init) {}

    int GetChannelsCount() const { return static_cast<int>(channels_.size()); }
    const char* GetChannelName(int channel) const;
    double GetChannelValue(int channel) const;
    int GetCurveCount(int channel) const;
    FbxAnimCurve* GetCurve(int channel, int index = 0) const;
    // The channel's index, -1 when there is none of that name.
    int FindChannel(const char* name) const;
    // Connects `curve` to a channel. False for a bad channel, a null curve,
    // a curve of another scene or one on that channel already.
    bool ConnectToChannel(FbxAnimCurve* curve, int channel);

    FbxAnimLayer* GetLayer() const { return layer_; }
    u64 GetLayerOrder() const { return layerOrder_; }
    // The animated property; an invalid handle once its object is gone.
    FbxProperty GetTargetProperty() const { return FbxProperty(target_); }
    u64 GetTargetOrder() const { return targetOrder_; }
    const std::vector<Channel>& Channels() const { return channels_; }

    void ForgetObject(FbxObject* gone) override;

private:
    friend class FbxProperty;

    FbxAnimLayer* layer_ = nullptr;
    u64 layerOrder_ = 0;
    FbxObject* targetObject_ = nullptr;
    FbxPropertyData* target_ = nullptr;
    u64 targetOrder_ = 0;
    std::vector<Channel> channels_;
};

class FbxAnimLayer : public FbxObject {
public:
    explicit FbxAnimLayer(const FbxObjectInit& init) : FbxObject(init) {}
    static FbxAnimLayer* Create(FbxScene* scene, const char* name);

    int GetMemberCount() const { return static_cast<int>(curveNodes_.size()); }
    FbxAnimCurveNode* GetMember(int index) const;
    const std::vector<FbxLink<FbxAnimCurveNode>>& CurveNodeLinks() const { return curveNodes_; }

    void ForgetObject(FbxObject* gone) override;

private:
    friend class FbxProperty;
    std::vector<FbxLink<FbxAnimCurveNode>> curveNodes_;
};

// One clip: its layers, and a time span that files take from the keys
// unless one is set.
class FbxAnimStack : public FbxObject {
public:
    explicit FbxAnimStack(const FbxObjectInit& init);
    static FbxAnimStack* Create(FbxScene* scene, const char* name);

    // False for null, a layer of another scene or one added already.
    bool AddMember(FbxAnimLayer* layer);
    int GetMemberCount() const { return static_cast<int>(layers_.size()); }
    FbxAnimLayer* GetMember(int index) const;
    const std::vector<FbxLink<FbxAnimLayer>>& LayerLinks() const { return layers_; }

    void SetLocalTimeSpan(const FbxTimeSpan& span)
    {
        localSpan_ = span;
        localSpanSet_ = true;
    }
    bool HasLocalTimeSpan() const { return localSpanSet_; }
    FbxTimeSpan GetLocalTimeSpan() const { return localSpan_; }

    FbxPropertyT<std::string> Description;

    void ForgetObject(FbxObject* gone) override;

private:
    std::vector<FbxLink<FbxAnimLayer>> layers_;
    FbxTimeSpan localSpan_;
    bool localSpanSet_ = false;
};

} // namespace VELMORA
