/*
 * Generates a vertex morph that pushes vertices near the line between two bones forward.
 * AppendOppaiMorph creates the morph, CreateOppai finds the bones and runs ComputeOppaiOffset on
 * each vertex, and the vertices that move are stored as parallel entries in targetIndices and
 * offsets. A vertex's weight is the product of a falloff along the bone axis, a profile across it
 * and its distance in front of the centre.
 */
#include "prepare/OppaiMorph.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>

#include "config/XMLConfig.h"
#include "foundation/Log.h"
#include "model/records/MMDBone.h"
#include "model/records/MMDModel.h"
#include "model/records/MMDMorph.h"

namespace VELMORA {
namespace {

constexpr f32 kPi = 3.1415927f;

// Where the bone stands now: the post-load pass makes the morph before its
// rest-pose update, so this is the position the readers gave it.
btVector3 WorldOrigin(const MMDBone& bone)
{
    return bone.worldTransform.getOrigin();
}

f32 SidewaysProfile(i32 method, f32 th2)
{
    // pi marks the edge of the radius. The negated test also sends NaN to 0.
    if (!(th2 < kPi))
        return 0;
    switch (method) {
    case 0:
        return (std::cos(th2) + 1.0f) * 0.5f;
    case 1: // two bumps left and right of the middle
        // Gives 0.4 in the middle, 0.8 at pi/2 and 0 at pi, so it meets the edge without a step.
        return 0.3f * (1.0f - std::cos(2.0f * th2)) + 0.2f * std::cos(th2) + 0.2f;
    case 2: {
        const f32 s = std::fabs(std::sin(th2)) * 0.48999998f;
        // Gives 0.42 in the middle, 0.7 at pi/2 and 0 at pi.
        return (s + 0.21000001f) * std::cos(th2) + s + 0.21000001f;
    }
    default:
        return 0;
    }
}

} // namespace

bool ComputeOppaiOffset(const btVector3& position, const MMDBone& lower, const MMDBone& upper, i32 method, f32 power,
                        f32 centre, f32 radius, btVector3& displaced)
{
    const btVector3 a = WorldOrigin(lower);
    const btVector3 b = WorldOrigin(upper);
    const btVector3 d = b - a;
    // Bones 2 apart with radius 1 give a reach of 1.
    const f32 r = d.length() * 0.5f * radius;
    const f32 axisLength = d.length();
    // Degenerate bones leave every angle undefined: no displacement.
    if (!(r > 0) || !std::isfinite(r) || !(axisLength > 0) || !std::isfinite(axisLength))
        return false;
    // centre runs along the axis: 0 is the lower bone, 0.5 the middle, 1 the upper bone.
    const btVector3 h = a + d * centre;
    const btVector3 v = position - h;
    const btVector3 e(0, 0, 0.5f); // forward, halved
    const btVector3 n = d * (1.0f / axisLength);
    // The sideways direction, square to both the axis and forward. It vanishes when the axis runs
    // along z, which the length test catches.
    btVector3 m = n.cross(e);
    const f32 sideLength = m.length();
    if (!(sideLength > 0) || !std::isfinite(sideLength))
        return false;
    m *= 1.0f / sideLength;
    // Scales distance so that r becomes pi. At half of r, th1 is pi/2 and the falloff g is 0.5.
    const f32 th1 = std::fabs(n.dot(v)) * (1.0f / r) * kPi;
    const f32 th2 = std::fabs(m.dot(v)) * (1.0f / r) * kPi;
    const f32 f = SidewaysProfile(method, th2);
    const f32 g = th1 < kPi ? (std::cos(th1) + 1.0f) * 0.5f : 0.0f;
    // Since e is half a unit, this is v's z clamped: 0 behind the centre, 1 from one unit in
    // front.
    const f32 k = std::clamp(2.0f * e.dot(v), 0.0f, 1.0f);
    const f32 w = k * (g * f);
    if (!(w > FLT_EPSILON))
        return false;
    // Full weight moves the vertex by half of power: power 2 moves it 1 unit.
    displaced = position + e * w * power;
    displaced.setW(0);
    return true;
}

void SetOppaiEnglishName(StringW& name)
{
    name = StringW(u"Oppai");
}

bool MMDMorph::CreateOppai(i32 morphIndex, const XMLConfig& config)
{
    Reset();
    if (!owner)
        return false;
    const GlobalSettings& s = config.globalSettings;
    const std::shared_ptr<MMDBone> lower = owner->FindBoneByName(s.morphOppaiBoneName1);
    const std::shared_ptr<MMDBone> upper = owner->FindBoneByName(s.morphOppaiBoneName2);
    // Both bones are checked before returning, so two missing names give two warnings.
    if (!lower)
        LogPrintfW(kLogConsole, u"[Warning] Not found morphOppaiBoneName1 %s. Skip create morphOppai.",
                   s.morphOppaiBoneName1.CStr());
    if (!upper)
        LogPrintfW(kLogConsole, u"[Warning] Not found morphOppaiBoneName2 %s. Skip create morphOppai.",
                   s.morphOppaiBoneName2.CStr());
    if (!lower || !upper)
        return false;

    index = morphIndex;
    nameJp = StringW(u"おっぱい");
    SetOppaiEnglishName(nameEn);
    panel = 4;
    morphType = kVertex;
    targetIndices.Clear();
    offsets.Clear();
    const Array<btVector3>& positions = owner->positions;
    targetIndices.Reserve(positions.Count());
    offsets.Reserve(positions.Count());
    const f32 power = static_cast<f32>(s.morphOppaiPower);
    const f32 centre = static_cast<f32>(s.morphOppaiCenter);
    const f32 radius = static_cast<f32>(s.morphOppaiRaidus);
    for (u32 v = 0; v < positions.Count(); ++v) {
        btVector3 moved;
        if (!ComputeOppaiOffset(positions[v], *lower, *upper, s.morphOppaiTanimaMethod, power, centre, radius, moved))
            continue;
        btVector3 offset = moved - positions[v];
        offset.setW(0);
        targetIndices.PushBack(static_cast<i32>(v));
        offsets.PushBack(offset);
    }
    // True even when no vertex moved; the morph then has no targets, and IsValidVertexMorph
    // refuses it.
    return true;
}

bool AppendOppaiMorph(MMDModel& model, const XMLConfig& config)
{
    auto morph = std::make_shared<MMDMorph>(&model);
    // The count before appending is the place the morph will take. On failure the model's list is
    // unchanged.
    if (!morph->CreateOppai(static_cast<i32>(model.morphs.Count()), config))
        return false;
    model.morphs.PushBack(morph);
    return true;
}

} // namespace VELMORA
