#pragma once

#include "support/VmdBuilder.h"

namespace VELMORA {

// The sample character's motion: three seconds (90 frames at 30 per second)
// of a walk-like swing: the leg IK bones step, the arms swing against them,
// the centre bobs, the eyes blink once, the hair's bodies are switched off
// and on again by physics-off keys, and one toe IK is switched off.
VmdBuilder MakeSampleMotion();

} // namespace VELMORA
