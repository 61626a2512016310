#pragma once

#include <LinearMath/btVector3.h>

#include "foundation/String.h"
#include "foundation/Types.h"

namespace VELMORA {

class MMDBone;
class MMDModel;
class XMLConfig;

// The generated bust morph: a vertex morph that pushes the chest vertices
// forward (+z in the model's mirrored axes), shaped by two bones (the lower
// and upper end of the chest) and the morphOppai* settings. The morph
// itself is made by MMDMorph::CreateOppai.

// The displaced position of one vertex at P, or false when it does not
// move. `method` picks the sideways profile (0, 1 or 2; any other gives no
// displacement). Bones that coincide, a radius of 0 and a bone axis along z
// displace nothing.
bool ComputeOppaiOffset(const btVector3& position, const MMDBone& lower, const MMDBone& upper, i32 method, f32 power,
                        f32 centre, f32 radius, btVector3& displaced);

void SetOppaiEnglishName(StringW& name);

// The post-load step: makes the morph and appends it to the model's morphs
// when both bones exist. True when it was appended.
bool AppendOppaiMorph(MMDModel& model, const XMLConfig& config);

} // namespace VELMORA
