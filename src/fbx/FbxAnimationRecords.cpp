/*
 * Turns one animation object into a record tree. FbxAnimationRecord picks a builder by the
 * object's dynamic type, and each record starts from Header, which supplies the id, the name with
 * its class and an empty string. Stacks and curve nodes then add a Properties70 block, curves add
 * their key arrays as leaves, and an object of none of these three types comes out as a layer. The
 * build context is passed down for file ids, stack spans, curve defaults and number cleaning.
 */
#include <bit>
#include <vector>

#include "fbx/FbxAnimation.h"
#include "fbx/FbxBuildContext.h"

namespace VELMORA {

namespace {

// Key attribute flags per interpolation. Linear and cubic keys carry the
// SDK's default tangent bits (auto, time-independent, clamp-progressive).
i32 KeyFlags(FbxAnimCurveDef::EInterpolationType interpolation)
{
    // The interpolation is one low bit, 0x2, 0x4 or 0x8; linear and cubic share the 0x6100 above
    // it.
    switch (interpolation) {
    case FbxAnimCurveDef::eInterpolationConstant: return 0x00000002;
    case FbxAnimCurveDef::eInterpolationLinear: return 0x00006104;
    case FbxAnimCurveDef::eInterpolationCubic: return 0x00006108;
    }
    return 0x00006108;
}

// Right slope, next left slope, packed tangent weights (0.3333 each, as
// two 1/10000 units) and packed velocities.
const float kDefaultKeyData[4] = {0.0f, 0.0f, std::bit_cast<float>(0x0D050D05u), 0.0f};

FbxRecord Header(const char* node, FbxBuildContext& context, const FbxObject& object, const char* className)
{
    FbxRecord record(node);
    record.Value(FbxRecordValue::Long(static_cast<i64>(context.FileId(&object))))
        .Value(FbxRecordValue::ObjectName(object.GetName(), className))
        .Value(FbxRecordValue::String(""));
    return record;
}

FbxRecord TimeP(const char* name, i64 ticks)
{
    FbxRecord p = FbxPRecord(name, FbxPropertyType::Time);
    p.Value(FbxRecordValue::Long(ticks));
    return p;
}

FbxRecord StackRecord(FbxBuildContext& context, const FbxAnimStack& stack)
{
    // Neither has an initial value, so StackSpan must set both; the local and reference spans are
    // then written from the same pair.
    i64 start, stop;
    context.StackSpan(&stack, start, stop);
    FbxRecord properties("Properties70");
    if (FbxPropertyIsWritten(*stack.Description.Data()))
        properties.Add(FbxPropertyRecord(*stack.Description.Data(), context.clean));
    properties.Add(TimeP("LocalStart", start))
        .Add(TimeP("LocalStop", stop))
        .Add(TimeP("ReferenceStart", start))
        .Add(TimeP("ReferenceStop", stop));
    FbxRecord record = Header("AnimationStack", context, stack, "AnimStack");
    record.Add(std::move(properties));
    return record;
}

FbxRecord CurveNodeRecord(FbxBuildContext& context, const FbxAnimCurveNode& node)
{
    FbxRecord properties("Properties70");
    for (const FbxAnimCurveNode::Channel& channel : node.Channels()) {
        FbxRecord p = FbxPRecord(("d|" + channel.name).c_str(), FbxPropertyType::Number);
        p.Value(FbxRecordValue::Double(context.clean(channel.value)));
        properties.Add(std::move(p));
    }
    FbxRecord record = Header("AnimationCurveNode", context, node, "AnimCurveNode");
    record.Add(std::move(properties));
    return record;
}

FbxRecord CurveRecord(FbxBuildContext& context, const FbxAnimCurve& curve)
{
    const std::vector<FbxAnimCurveDef::EInterpolationType>& interpolations = curve.KeyInterpolations();
    std::vector<float> values;
    values.reserve(curve.KeyValues().size());
    for (float v : curve.KeyValues())
        values.push_back(context.clean(v));

    // Key attributes are run-length encoded: one set of flags and data per
    // run of keys that share them.
    std::vector<i32> flags;
    std::vector<float> data;
    std::vector<i32> refCounts;
    // Only the last run is compared, so flags that return after a change start a new run. Linear,
    // linear, cubic gives flags {0x6104, 0x6108}, counts {2, 1} and eight floats of data. The
    // counts add up to the number of interpolations, data holds four floats per run, and a curve
    // without keys leaves all three empty.
    for (std::size_t i = 0; i < interpolations.size(); ++i) {
        const i32 keyFlags = KeyFlags(interpolations[i]);
        if (!flags.empty() && flags.back() == keyFlags) {
            ++refCounts.back();
            continue;
        }
        flags.push_back(keyFlags);
        data.insert(data.end(), kDefaultKeyData, kDefaultKeyData + 4);
        refCounts.push_back(1);
    }

    FbxRecordValue dataValue = FbxRecordValue::Floats(std::move(data));
    // The third float of each set is really a packed integer, so the text form must print bits
    // instead of a float value. The binary writer stores the same four bytes either way.
    dataValue.asciiBitPatterns = true;
    FbxRecord record = Header("AnimationCurve", context, curve, "AnimCurve");
    record.Add(FbxLeaf("Default", FbxRecordValue::Double(context.clean(context.CurveDefault(&curve)))))
        .Add(FbxLeaf("KeyVer", FbxRecordValue::Int(4009)))
        .Add(FbxLeaf("KeyTime", FbxRecordValue::Longs(curve.KeyTimes())))
        .Add(FbxLeaf("KeyValueFloat", FbxRecordValue::Floats(std::move(values))))
        .Add(FbxLeaf("KeyAttrFlags", FbxRecordValue::Ints(std::move(flags))))
        .Add(FbxLeaf("KeyAttrDataFloat", std::move(dataValue)))
        .Add(FbxLeaf("KeyAttrRefCount", FbxRecordValue::Ints(std::move(refCounts))));
    return record;
}

} // namespace

// Pass only animation objects: the last branch checks no type, so anything else would be written
// as an AnimationLayer.
FbxRecord FbxAnimationRecord(FbxBuildContext& context, const FbxObject& object)
{
    if (const auto* stack = dynamic_cast<const FbxAnimStack*>(&object))
        return StackRecord(context, *stack);
    if (const auto* node = dynamic_cast<const FbxAnimCurveNode*>(&object))
        return CurveNodeRecord(context, *node);
    if (const auto* curve = dynamic_cast<const FbxAnimCurve*>(&object))
        return CurveRecord(context, *curve);
    // A layer: no children, but the SDK closes it like a block.
    FbxRecord record = Header("AnimationLayer", context, object, "AnimLayer");
    record.forceBlock = true;
    return record;
}

} // namespace VELMORA
