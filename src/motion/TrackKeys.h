#pragma once

#include "foundation/Types.h"

namespace VELMORA {

class BoneRecorder;
class FbxAnimCurve;

// Adds the kept keys of frames [first, end) of `track` as linear keys at
// index / 30 s to the node's curves (translation x, y, z, rotation x, y, z;
// a null curve gets none). Each curve takes its keys in time order.
void WriteTrackKeys(FbxAnimCurve* const* curves, const BoneRecorder& track, u32 first, u32 end);

} // namespace VELMORA
