#pragma once

#include <span>
#include <string>
#include <string_view>

#include "foundation/Types.h"
#include "support/FbxDoc.h"

namespace VELMORA {

// A strict FBX reader for tests. It accepts what the vendor SDK writes and
// refuses the faults that real readers trip over: in binary, wrong end
// offsets, property list lengths that disagree with their values, children
// without a closing null record, bad array encodings or zlib streams, and a
// missing or malformed footer; in ASCII, a missing "; FBX x.y.z project file"
// line, unbalanced braces, array counts that disagree with their elements,
// indentation other than one tab per level and one-line arrays. In both, every
// string must be valid UTF-8 and FBXHeaderExtension/FBXVersion must match the
// file's version.
//
// Returns "" on success, otherwise a message that names the byte offset
// (binary) or line (ASCII). `out` is only meaningful on success.
std::string ReadFbx(std::span<const u8> bytes, FbxDocument& out);
std::string ReadFbx(std::string_view bytes, FbxDocument& out);
std::string ReadFbxFile(const std::string& path, FbxDocument& out);

// The two encodings, without the shared document checks. Used by ReadFbx.
std::string ParseFbxBinary(std::span<const u8> bytes, FbxDocument& out);
std::string ParseFbxAscii(std::string_view text, FbxDocument& out);

// True when `text` is well-formed UTF-8 (no overlong forms or surrogates).
bool IsValidUtf8(std::string_view text);

} // namespace VELMORA
