#pragma once

namespace VELMORA {

// The entry points of the optional morphological-analysis library. The entry
// loads the library and fills them in; the export naming only calls them.
// Users test the handle first and then each entry point before calling it.
struct MecabLibrary {
    void* handle = nullptr;
    // Takes a NUL-terminated Shift-JIS text, returns a NUL-terminated text.
    char* (*mecab_sparse)(const char*) = nullptr;
    // Releases a text returned by mecab_sparse.
    void (*mecab_free)(char*) = nullptr;
};

// The process-wide entry points, empty until the library is loaded.
MecabLibrary& GetMecab();

} // namespace VELMORA
