#pragma once

#include <map>
#include <string>
#include <vector>

namespace VELMORA {

// Gives morphs of a PMX file new names: every morph whose name is a key of
// `names` gets the value, in the file's own text encoding; the rest of the
// file is kept byte for byte. The sections before the morphs are walked,
// not interpreted. Empty when the file ends early or is not PMX.
std::vector<unsigned char> RenamePmxMorphs(const std::vector<unsigned char>& pmx,
                                           const std::map<std::u16string, std::u16string>& names);

} // namespace VELMORA
