#pragma once

#include <vector>

namespace VELMORA {

// The first bytes of a file of each kind the sniffing tells apart.
inline std::vector<unsigned char> JpegHead()
{
    std::vector<unsigned char> b(32, 0);
    b[0] = 0xFF;
    b[1] = 0xD8;
    b[2] = 0xFF;
    return b;
}

inline std::vector<unsigned char> PngHead()
{
    std::vector<unsigned char> b = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    b.resize(32, 0);
    return b;
}

} // namespace VELMORA
