/*
 * Gives name tests what they share: a validated default configuration, rename lists written as
 * literal pairs, StringA values as std::string, and a scoped load of an analysis library.
 * MecabSession loads the library when it is built, finds its recording functions by symbol name
 * and releases it when it goes out of scope. A test checks `loaded` before it asks for the record,
 * because the accessors call through pointers that stay null after a failed load.
 */
#pragma once

#include <dlfcn.h>

#include <initializer_list>
#include <string>
#include <utility>

#include "app/Mecab.h"
#include "config/XMLConfig.h"
#include "foundation/String.h"

namespace VELMORA {

// A configuration with every key at its default.
inline XMLConfig DefaultConfig()
{
    XMLConfig config;
    config.globalSettings.Validate();
    config.bulletPhysics.Validate();
    return config;
}

using RenamePairs = std::initializer_list<std::pair<const char16_t*, const char*>>;

inline void AddRenames(Array<Rename>& list, RenamePairs pairs)
{
    // Pairs are appended in the order written, behind any entries the list already holds.
    for (const auto& [from, to] : pairs) {
        Rename entry;
        entry.from = StringW(from);
        entry.to = StringA(to);
        list.PushBack(entry);
    }
}

inline std::string Text(const StringA& s)
{
    // The length is passed along, so a zero inside the string does not cut it short.
    return std::string(s.CStr(), s.Length());
}

// One of the stand-in analysis libraries, loaded for one test and released
// after it, with access to what the library recorded.
class MecabSession {
public:
    explicit MecabSession(const char* path)
    {
        loaded = MecabLoadFirst({path});
        if (!loaded)
            return;
        void* handle = GetMecab().handle;
        calls_ = reinterpret_cast<int (*)()>(dlsym(handle, "mecab_test_calls"));
        input_ = reinterpret_cast<const char* (*)(int)>(dlsym(handle, "mecab_test_input"));
        releases_ = reinterpret_cast<int (*)()>(dlsym(handle, "mecab_test_releases"));
        outstanding_ = reinterpret_cast<int (*)()>(dlsym(handle, "mecab_test_outstanding"));
        reinterpret_cast<void (*)()>(dlsym(handle, "mecab_test_reset"))();
    }
    ~MecabSession() { MecabRelease(); }
    MecabSession(const MecabSession&) = delete;
    MecabSession& operator=(const MecabSession&) = delete;

    int Calls() const { return calls_(); }
    std::string Input(int i) const
    {
        // A null from the library reads as an empty string, the same as a recorded empty text.
        const char* text = input_(i);
        return text ? std::string(text) : std::string();
    }
    int Releases() const { return releases_(); }
    int Outstanding() const { return outstanding_(); }

    bool loaded = false;

private:
    int (*calls_)() = nullptr;
    const char* (*input_)(int) = nullptr;
    int (*releases_)() = nullptr;
    int (*outstanding_)() = nullptr;
};

} // namespace VELMORA
