#pragma once

#include <cstring>

#include "foundation/String.h"
#include "foundation/TextConvert.h"

namespace VELMORA {

// The writer of `registry` that an `exportFBXFormat` text asks for. A
// non-empty text picks the first FBX writer whose description contains it
// (case-sensitive, each UTF-16 unit cut to its low byte). Otherwise, or when
// none matches, the first FBX writer whose description contains "ascii",
// and without one the registry's native writer.
//
// `Registry` offers GetWriterFormatCount, WriterIsFBX,
// GetWriterFormatDescription and GetNativeWriterFormat, as
// FbxIOPluginRegistry does; tests pass registries of their own.
template <typename Registry>
int ChooseFbxWriter(const Registry& registry, const StringW& format)
{
    const auto firstContaining = [&registry](const char* text) {
        const int count = registry.GetWriterFormatCount();
        for (int i = 0; i < count; ++i) {
            if (!registry.WriterIsFBX(i))
                continue;
            const char* description = registry.GetWriterFormatDescription(i);
            if (description && std::strstr(description, text))
                return i;
        }
        return -1;
    };

    if (!format.Empty()) {
        const StringA narrowed = ToNarrowLossy(format);
        const int chosen = firstContaining(narrowed.CStr());
        if (chosen >= 0)
            return chosen;
    }
    const int ascii = firstContaining("ascii");
    return ascii >= 0 ? ascii : registry.GetNativeWriterFormat();
}

} // namespace VELMORA
