/*
 * Turns a loaded model into one ready for use by filling derived arrays and running the geometry
 * passes in a fixed order. PostLoad drives the work on a single MMDModel: material numbers per
 * index entry come first, then the passes that change geometry, and only then the tangent frames
 * and bounding box, which are computed from the normals and positions those passes leave. The rest
 * pose is evaluated last. The helpers share no state beyond the model's own arrays.
 */
#include "prepare/PostLoad.h"

#include <cfloat>
#include <cmath>

#include "config/XMLConfig.h"
#include "foundation/Log.h"
#include "model/records/MMDBone.h"
#include "model/records/MMDMaterial.h"
#include "model/records/MMDModel.h"
#include "prepare/EdgeStretchPass.h"
#include "prepare/MeshSplit.h"
#include "prepare/OppaiMorph.h"
#include "prepare/SameVertex.h"

namespace VELMORA {

// A single cursor runs through the index entries while each material claims its share in turn.
// With 12 entries and claims of 6 and 3, entries 0-5 get 0, 6-8 get 1 and 9-11 keep -1; claims
// past the end are cut off.
void ComputeMaterialOfIndex(MMDModel& model)
{
    const u32 count = model.indices.Count();
    model.materialOfIndex.Clear();
    model.materialOfIndex.Reserve(count);
    for (u32 i = 0; i < count; ++i)
        model.materialOfIndex.PushBack(-1);
    u32 cursor = 0;
    for (u32 m = 0; m < model.materials.Count() && cursor < count; ++m) {
        const MMDMaterial* material = model.materials[m].get();
        // A null material claims nothing but still uses up its number, so the stored values stay
        // valid positions in model.materials.
        const u32 claim = material ? material->numIndex : 0;
        for (u32 k = 0; k < claim && cursor < count; ++k)
            model.materialOfIndex[cursor++] = static_cast<i32>(m);
    }
}

void ComputeTangentFrames(MMDModel& model)
{
    const u32 count = model.normals.Count();
    model.tangents.Reserve(model.tangents.Count() + count);
    model.binormals.Reserve(model.binormals.Count() + count);
    for (u32 i = 0; i < count; ++i) {
        const btVector3& n = model.normals[i];
        const f32 nx = n.x(), ny = n.y(), nz = n.z();
        const f32 horizontal = std::sqrt(nx * nx + nz * nz);
        f32 tx = 1, ty = 0, tz = 0;
        // For the normal (0.6, 0.8, 0) the tangent becomes (0, 0, -1) and the binormal, normal
        // cross tangent, (-0.8, 0.6, 0). A vertical normal has no horizontal part to divide by, so
        // it keeps the x axis as tangent.
        if (horizontal > FLT_EPSILON) {
            const f32 inverse = 1.0f / horizontal;
            const f32 hx = nx * inverse, hz = nz * inverse;
            tx = hz;
            tz = -hx;
        }
        f32 bx = ny * tz - nz * ty, by = nz * tx - nx * tz, bz = nx * ty - ny * tx;
        const f32 length = std::sqrt(bx * bx + by * by + bz * bz);
        // A zero normal gives a zero cross product, which cannot be normalized; it gets the z axis
        // instead.
        if (length > FLT_EPSILON) {
            const f32 inverse = 1.0f / length;
            bx *= inverse;
            by *= inverse;
            bz *= inverse;
        } else {
            bx = 0;
            by = 0;
            bz = 1;
        }
        btVector3 tangent(tx, ty, tz);
        tangent.setW(0);
        btVector3 binormal(bx, by, bz);
        binormal.setW(0);
        model.tangents.PushBack(tangent);
        model.binormals.PushBack(binormal);
    }
}

void ComputeBoundingBox(MMDModel& model)
{
    btVector3 low(0, 0, 0), high(0, 0, 0);
    low.setW(0);
    high.setW(0);
    for (u32 i = 0; i < model.positions.Count(); ++i) {
        const btVector3& p = model.positions[i];
        // The first position seeds both corners. Starting from the zero vectors would stretch the
        // box to the origin; they remain only when there are no positions.
        if (i == 0) {
            low = p;
            high = p;
            continue;
        }
        for (int c = 0; c < 4; ++c) {
            if (p.m_floats[c] < low.m_floats[c])
                low.m_floats[c] = p.m_floats[c];
            if (p.m_floats[c] > high.m_floats[c])
                high.m_floats[c] = p.m_floats[c];
        }
    }
    model.boundingBoxMin = low;
    model.boundingBoxMax = high;
    btVector3 size(high.x() - low.x(), high.y() - low.y(), high.z() - low.z());
    size.setW(0);
    model.boundingBoxSize = size;
}

// The passes run in this order; each sees the geometry the earlier ones left.
void MMDModel::PostLoad(const XMLConfig& config)
{
    const GlobalSettings& s = config.globalSettings;
    ComputeMaterialOfIndex(*this);
    // A configured length of 0 turns snapping off here, although SnapSameVertices itself accepts
    // 0.
    if (s.sameVertexLength >= 1e-7)
        ProcessSameVertex(*this, static_cast<f32>(s.sameVertexLength));
    if (s.edgeStretchEnabled != 0 && !config.edgeStretchList.Empty())
        RunEdgeStretch(*this, config.edgeStretchList);
    RunMeshSplit(*this, config);
    ComputeTangentFrames(*this);
    ComputeBoundingBox(*this);
    if (s.morphOppaiFlag != 0)
        AppendOppaiMorph(*this, config);
    // Must follow every pass that appends morphs (the generated morph): the
    // split sized the groups' morph flags before those existed.
    AddLateMorphsToMeshGroups(*this);
    CollectDynamicRigidBodies();
    // The rest pose: every bone evaluated once without motion.
    for (const std::shared_ptr<MMDBone>& bone : sortedBones)
        bone->ClearMotion();
    UpdateBones();
}

} // namespace VELMORA
