#pragma once

#include <cstdio>

#include "foundation/String.h"
#include "foundation/Types.h"

namespace VELMORA {

// Path helpers on UTF-16 paths. Both '/' and '\\' separate parts: paths
// written by Windows tools (texture names in models) meet native ones.

// The units after the last separator; the whole path when it has none.
StringW GetFileName(const StringW& path);
// The units before the last separator; empty when there is none.
StringW GetDirectory(const StringW& path);
// The path without the last '.' of its final part and what follows; the
// whole path when the final part has no '.' ("./out" stays "./out").
StringW RemoveExtension(const StringW& path);
StringA RemoveExtensionNarrow(const StringA& path);
// From the last '.' of the final part (dot included) to the end; empty when
// the final part has no '.'.
StringW GetFileExtension(const StringW& path);
// directory + '/' + name, with no separator added when the directory already
// ends in one. An empty side gives the other side.
StringW JoinPath(const StringW& directory, const StringW& name);

// Full path of the running executable; empty when it cannot be read.
StringW GetExecutablePath();
// GetDirectory of GetExecutablePath().
StringW GetModuleDirectory();

// 'A'-'Z' become 'a'-'z'; every other unit is kept.
StringW ToLowerASCII(const StringW& text);
// Unit-exact comparison of the whole string with a terminated literal. A
// null literal counts as empty.
bool IsEqual(const StringW& text, const char16_t* literal);
// The units from `cursor` to the end equal the literal, both ending
// together. A null or empty literal matches only an empty remainder; a
// cursor past the end matches nothing.
bool IsEqualRange(const StringW& text, u32 cursor, const char16_t* literal);

// Every file of the program is opened here: the UTF-16 path becomes UTF-8
// for fopen. Null on failure, as fopen.
std::FILE* OpenFile(const StringW& path, const char* mode);
// OpenFile(path, "rb") for a regular file only: a FIFO, device or folder
// gives null (errno set) at once instead of blocking or failing later.
std::FILE* OpenRegularFile(const StringW& path);
// True when the path names a regular file (after following links).
bool FileExists(const StringW& path);

} // namespace VELMORA
