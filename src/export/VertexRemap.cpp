/*
 * Numbers the flagged vertices in order: flags 1, 0, 1 give remap 0, -1, 1 and count 2.
 */
#include "export/VertexRemap.h"

namespace VELMORA {

i32 BuildVertexRemap(Array<i32>& remap, const Array<u8>& vertexFlags)
{
    remap.Clear();
    remap.Reserve(vertexFlags.Count());
    i32 kept = 0;
    for (u8 flag : vertexFlags)
        remap.PushBack(flag ? kept++ : -1);
    return kept;
}

} // namespace VELMORA
