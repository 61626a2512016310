#pragma once

#include "foundation/Types.h"

namespace VELMORA {

enum class FbxEncoding : u8 { Binary, Ascii };

struct FbxWriterFormat {
    const char* description;
    FbxEncoding encoding;
};

// The registry's writers in index order; index 0 is the native writer.
inline constexpr int kFbxWriterFormatCount = 2;
inline constexpr FbxWriterFormat kFbxWriterFormats[kFbxWriterFormatCount] = {
    {"FBX binary (*.fbx)", FbxEncoding::Binary},
    {"FBX ascii (*.fbx)", FbxEncoding::Ascii},
};

// Both writers produce FBX 7.4.
inline constexpr u32 kFbxFileVersion = 7400;

} // namespace VELMORA
