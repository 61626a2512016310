/*
 * Hands out shared property declarations and the per-property states made from them. Declaration()
 * returns an existing match or adds a new one; NewState() copies the declared value when a
 * property first changes, leaving the declaration untouched for its other users.
 */
#include "fbx/FbxPropertyStore.h"

#include <cstring>

namespace VELMORA {

const FbxPropertyDeclaration* FbxPropertyStore::Declaration(const char* name, FbxPropertyType type,
                                                            const FbxPropertyValue& initial, const std::string& text)
{
    // Keyed by the pointer, so equal names at different addresses get separate lists.
    std::vector<std::unique_ptr<FbxPropertyDeclaration>>& same = declarations_[name];
    for (const std::unique_ptr<FbxPropertyDeclaration>& declaration : same)
        // Bit for bit: -0 and 0 are different initial values.
        if (declaration->type == type && std::memcmp(&declaration->initial, &initial, sizeof(initial)) == 0 &&
            declaration->text == text)
            return declaration.get();
    auto declaration = std::make_unique<FbxPropertyDeclaration>();
    declaration->name = name;
    declaration->type = type;
    declaration->initial = initial;
    declaration->text = text;
    same.push_back(std::move(declaration));
    // Stays valid as the list grows, since only the unique_ptrs move.
    return same.back().get();
}

FbxPropertyState* FbxPropertyStore::NewState(const FbxPropertyDeclaration& declaration)
{
    FbxPropertyState* state = states_.New();
    state->value = declaration.initial;
    // Without text no links are made, and Text() then falls back to the shared empty string.
    if (!declaration.text.empty()) {
        state->links = std::make_unique<FbxPropertyLinks>();
        state->links->text = declaration.text;
    }
    return state;
}

std::size_t FbxPropertyStore::DeclarationCount() const
{
    std::size_t count = 0;
    for (const auto& entry : declarations_)
        count += entry.second.size();
    return count;
}

} // namespace VELMORA
