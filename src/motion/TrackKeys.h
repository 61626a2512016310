#pragma once

#include "foundation/Types.h"

namespace VELMORA {

class BoneRecorder;
class FbxAnimCurve;

// Adds the keys of frames [first, end) of `track` as linear keys at
// index / 30 s to the node's curves (translation x, y, z, rotation x, y, z;
// a null curve gets none). Each curve takes its keys in time order.
//
// The three curves of a curve node (translation or rotation) share their
// key times: a frame that any of the three channels keeps is a key on all
// three, each with its recorded value at that frame. Readers that sample Y
// and Z at X's key index (three.js) then pose the node right.
void WriteTrackKeys(FbxAnimCurve* const* curves, const BoneRecorder& track, u32 first, u32 end);

} // namespace VELMORA
