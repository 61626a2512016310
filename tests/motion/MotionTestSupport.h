#pragma once

#include <string>
#include <vector>

#include "foundation/ByteStream.h"
#include "foundation/TextConvert.h"
#include "motion/VMDMotion.h"
#include "support/LogCapture.h"
#include "support/VmdBuilder.h"

namespace VELMORA {

inline std::string TestDataPath(const std::string& relative)
{
    return std::string(VELMORA_TESTDATA_DIR) + "/" + relative;
}

inline StringW WidePath(const std::string& utf8)
{
    return FromUtf8(utf8.c_str(), static_cast<u32>(utf8.size()));
}

inline ByteStream StreamOf(const std::vector<u8>& bytes)
{
    ByteStream stream;
    stream.WriteBytes(bytes.data(), static_cast<u32>(bytes.size()));
    return stream;
}

// Parses bytes into `motion`; the log lines land in `log`.
inline bool ParseBytes(VMDMotion& motion, const std::vector<u8>& bytes)
{
    ByteStream stream = StreamOf(bytes);
    return motion.Parse(stream);
}

inline std::u16string Units(const StringW& s)
{
    return std::u16string(s.CStr(), s.Length());
}

// Shift-JIS bytes of a few names the tests use.
inline const std::string kSjisCenter = "\x83\x5a\x83\x93\x83\x5e\x81\x5b"; // センター
inline const std::string kSjisLeftFootIK = "\x8d\xb6\x91\xab\x82\x68\x82\x6a"; // 左足ＩＫ

} // namespace VELMORA
