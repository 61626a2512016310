#pragma once

#include <string>
#include <vector>

#include "support/PmxBuilder.h"

namespace VELMORA {

// The sample character: a blocky humanoid about 20 units tall with the
// standard Japanese bone names, leg IK, eye and mouth morphs with a group
// morph, a hair strand of three simulated bodies on joints, and one texture.
inline constexpr const char16_t* kSampleTextureName = u"velmora_sample.bmp";
PmxBuilder MakeSampleCharacter();

// The texture: a small 24-bit BMP checker board.
std::vector<u8> MakeSampleTexture();

} // namespace VELMORA
