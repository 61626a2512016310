#include "export/MeshSelection.h"

#include "model/records/MMDMaterial.h"

namespace VELMORA {

Array<u8> MeshVertexFlags(const MeshGroupResult& group, u32 vertexCount)
{
    Array<u8> flags;
    const u32 count = group.vertices.Count() < vertexCount ? group.vertices.Count() : vertexCount;
    flags.Reserve(count);
    for (u32 v = 0; v < count; ++v)
        flags.PushBack(group.vertices[v]);
    return flags;
}

Array<i32> MeshMaterialSlots(const MeshGroupResult* group, const Array<std::shared_ptr<MMDMaterial>>& materials)
{
    Array<i32> slots;
    slots.Reserve(materials.Count());
    i32 next = 0;
    for (u32 m = 0; m < materials.Count(); ++m) {
        const bool used = materials[m] && (!group || (m < group->materials.Count() && group->materials[m]));
        slots.PushBack(used ? next++ : -1);
    }
    return slots;
}

i32 TriangleMaterial(const Array<i32>& materialOfIndex, u32 t)
{
    const u64 entry = u64{3} * t;
    return entry < materialOfIndex.Count() ? materialOfIndex[static_cast<u32>(entry)] : -1;
}

} // namespace VELMORA
