#pragma once

#include <mutex>
#include <vector>

#include "foundation/String.h"
#include "foundation/Types.h"

namespace VELMORA {

// The first bytes of the texture files that a model's import types by
// content (the sphere maps), each file read once and kept: every model
// parsed from one read of a model file types its textures from the same
// bytes, whatever happens to the files meanwhile. Safe to share between
// threads.
class TextureHeads {
public:
    static constexpr u32 kSize = 18;

    // The first kSize bytes of the named texture of `folder` into `head`:
    // read on the first request with OpenTextureFile's rules and log lines,
    // kept for later ones. False when the file could not be opened or is
    // shorter, the same for every request.
    bool Head(const StringW& folder, const StringW& name, u8 head[kSize]);

private:
    struct Entry {
        StringW folder;
        StringW name;
        bool read = false;
        u8 head[kSize] = {};
    };

    std::mutex lock_;
    std::vector<Entry> entries_; // a model names few sphere maps
};

// The first kSize bytes of the named texture of `folder`, read from the
// file now. False as TextureHeads::Head.
bool ReadTextureHead(const StringW& folder, const StringW& name, u8 head[TextureHeads::kSize]);

} // namespace VELMORA
