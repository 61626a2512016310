/*
 * Copies names end to end into heap blocks that never move, so a returned pointer stays good as
 * later names are added.
 */
#include "fbx/FbxNameStore.h"

#include <algorithm>
#include <cstring>

namespace VELMORA {

namespace {

constexpr std::size_t kBlockSize = 64 * 1024;

} // namespace

const char* FbxNameStore::Keep(const char* name)
{
    if (!name || !*name)
        return "";
    if (last_ && std::strcmp(last_, name) == 0)
        return last_;
    const std::size_t size = std::strlen(name) + 1;
    if (blocks_.empty() || capacity_ - used_ < size) {
        // Small stores (a test's scene) take small blocks.
        const std::size_t grown = blocks_.empty() ? 256 : std::min(capacity_ * 2, kBlockSize);
        // A name longer than the planned block gets one of exactly its size; otherwise blocks
        // double from 256 to 512 and on, up to 65536.
        capacity_ = std::max(grown, size);
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(capacity_));
        used_ = 0;
    }
    char* kept = blocks_.back().get() + used_;
    std::memcpy(kept, name, size);
    used_ += size;
    keptBytes_ += size;
    last_ = kept;
    return kept;
}

} // namespace VELMORA
