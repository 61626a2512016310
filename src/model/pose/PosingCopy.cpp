#include "model/pose/PosingCopy.h"

#include "model/physics/MMDJoint.h"
#include "model/physics/MMDRigidBody.h"
#include "model/records/MMDBone.h"
#include "model/records/MMDIK.h"
#include "model/records/MMDModel.h"
#include "model/records/MMDMorph.h"

namespace VELMORA {
namespace {

bool MovesVerticesOnly(u32 kind)
{
    return kind == MMDMorph::kVertex || (kind >= MMDMorph::kUV && kind <= MMDMorph::kAdditionalUV4);
}

template <typename T>
u64 ArrayBytes(const Array<T>& array)
{
    return u64{array.Capacity()} * sizeof(T);
}

// Measured with the allocator's own count on Gene (224 bones, 87 bodies,
// 92 joints) and on models of two bones: an empty physics world takes
// 4.2 MiB, most of it Bullet's contact and algorithm pools; a bone with its
// names, pose state and links about 0.9 KiB; a body or a joint with its
// Bullet objects about 1.5 KiB. The figures below are rounded up.
constexpr u64 kWorldBytes = u64{9} << 19; // 4.5 MiB
constexpr u64 kBoneBytes = 1280;
constexpr u64 kBodyBytes = 2048;
constexpr u64 kJointBytes = 2048;
constexpr u64 kRecordBytes = 256; // a morph, IK chain or display frame without its arrays

} // namespace

void ReleaseMeshData(MMDModel& model)
{
    model.positions.Release();
    model.normals.Release();
    model.tangents.Release();
    model.binormals.Release();
    model.uvs.Release();
    for (Array<btVector4>& set : model.additionalUVs)
        set.Release();
    model.vertexSkins.Release();
    model.indices.Release();
    model.materialOfIndex.Release();
    model.meshGroupResults.Release();
    for (const std::shared_ptr<MMDMorph>& morph : model.morphs)
        if (morph && MovesVerticesOnly(morph->morphType))
            morph->FreeOffsets();
}

u64 PosingCopyBytes(const MMDModel& model)
{
    u64 bytes = kWorldBytes + u64{model.bones.Count()} * kBoneBytes + u64{model.rigidBodies.Count()} * kBodyBytes +
                u64{model.joints.Count()} * kJointBytes;
    bytes += (u64{model.iks.Count()} + model.morphs.Count() + model.displayFrames.Count()) * kRecordBytes;
    for (const std::shared_ptr<MMDIK>& ik : model.iks)
        if (ik)
            bytes += u64{ik->links.Count()} * 64;
    for (const std::shared_ptr<MMDMorph>& morph : model.morphs) {
        if (!morph || MovesVerticesOnly(morph->morphType))
            continue;
        bytes += ArrayBytes(morph->targetIndices) + ArrayBytes(morph->groupWeights) + ArrayBytes(morph->offsets) +
                 ArrayBytes(morph->rotations) + ArrayBytes(morph->uvOffsets) + ArrayBytes(morph->materialOffsets) +
                 ArrayBytes(morph->impulseOffsets);
    }
    return bytes;
}

} // namespace VELMORA
