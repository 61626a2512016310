#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "fbx/FbxProperty.h"

namespace VELMORA {

// Where the objects of one scene (or of one manager) keep their properties.
// Properties live in blocks rather than one allocation each, and objects
// that declare the same property share one declaration, so a property that
// keeps its declared value costs only its place in a block. Nothing is freed
// before the store: a destroyed object's properties stay unused until then.
class FbxPropertyStore {
public:
    FbxPropertyStore() = default;
    FbxPropertyStore(const FbxPropertyStore&) = delete;
    FbxPropertyStore& operator=(const FbxPropertyStore&) = delete;

    // The shared declaration with this name, type and initial value.
    const FbxPropertyDeclaration* Declaration(const char* name, FbxPropertyType type, const FbxPropertyValue& initial,
                                              const std::string& text);
    FbxPropertyData* NewData() { return data_.New(); }
    // A state holding the declared value, not yet modified.
    FbxPropertyState* NewState(const FbxPropertyDeclaration& declaration);

    std::size_t DeclarationCount() const;
    std::size_t StateCount() const { return states_.Count(); }

private:
    // Grows in blocks that double up to a limit; elements never move.
    template <typename T>
    class Blocks {
    public:
        Blocks() = default;
        Blocks(const Blocks&) = delete;
        Blocks& operator=(const Blocks&) = delete;
        ~Blocks()
        {
            for (Block& block : blocks_) {
                for (std::size_t i = 0; i < block.used; ++i)
                    block.items[i].~T();
                ::operator delete(block.items, std::align_val_t{alignof(T)});
            }
        }
        T* New()
        {
            if (blocks_.empty() || blocks_.back().used == blocks_.back().capacity) {
                const std::size_t capacity = blocks_.empty() ? 16 : std::min<std::size_t>(blocks_.back().capacity * 2, 4096);
                void* memory = ::operator new(capacity * sizeof(T), std::align_val_t{alignof(T)});
                blocks_.push_back({static_cast<T*>(memory), 0, capacity});
            }
            Block& block = blocks_.back();
            T* item = new (block.items + block.used) T();
            ++block.used;
            ++count_;
            return item;
        }
        std::size_t Count() const { return count_; }

    private:
        struct Block {
            T* items;
            std::size_t used;
            std::size_t capacity;
        };
        std::vector<Block> blocks_;
        std::size_t count_ = 0;
    };

    Blocks<FbxPropertyData> data_;
    Blocks<FbxPropertyState> states_;
    // By name pointer: few names, few values per name.
    std::unordered_map<const char*, std::vector<std::unique_ptr<FbxPropertyDeclaration>>> declarations_;
};

} // namespace VELMORA
