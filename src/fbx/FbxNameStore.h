#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace VELMORA {

// The names of one scene's (or one manager's) objects, packed into blocks
// instead of one allocation each. A bone's node, attribute and cluster are
// made one after another with one name, which is kept once. Nothing is freed
// before the store: a renamed object's old name stays unused until then.
class FbxNameStore {
public:
    FbxNameStore() = default;
    FbxNameStore(const FbxNameStore&) = delete;
    FbxNameStore& operator=(const FbxNameStore&) = delete;

    // A copy of `name` (null counts as empty) that lives as long as the store.
    const char* Keep(const char* name);

    std::size_t KeptBytes() const { return keptBytes_; }

private:
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t used_ = 0;
    std::size_t capacity_ = 0;
    const char* last_ = nullptr;
    std::size_t keptBytes_ = 0;
};

} // namespace VELMORA
