#pragma once

#include "foundation/Array.h"
#include "foundation/Types.h"

namespace VELMORA {

class MMDBone;
class MMDModel;

// One generated bone as the model description and ".model.bytes" list it
// after the file bones.
struct GeneratedBoneEntry {
    const MMDBone* bone = nullptr;
    // Written as the bone's additionalFlags, telling the kinds apart.
    u32 flagWord = 0;
    // The PMD bone type written for it in a PMD model.
    i32 pmdBoneType = 0;
};

// The generated bones that exist, in order: the root (only when it is not
// one of the file bones), the character bone, the left and the right thumb
// base.
Array<GeneratedBoneEntry> ListGeneratedBones(const MMDModel& model);

} // namespace VELMORA
