#include "foundation/TextConvert.h"

#include <bit>
#include <cerrno>
#include <cstring>
#include <vector>

#include <iconv.h>

#include "foundation/OutOfMemory.h"
#include "foundation/ThreadSlot.h"

namespace VELMORA {
namespace {

constexpr u32 kReplacementChar = 0xFFFD;
constexpr char16_t kSjisDefaultChar = 0x30FB; // KATAKANA MIDDLE DOT
constexpr char kSjisDefaultByte = '?';
// Longest text a String can hold, its terminator aside.
constexpr u64 kMaxUnits = 0x7ffffffeu;

bool IsHighSurrogate(u32 unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(u32 unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The encoders below run twice: once with a null output to measure, once to
// write into a string of exactly that length.

u32 PutUtf8(u32 cp, char* out)
{
    u8 bytes[4];
    u32 n;
    if (cp < 0x80) {
        bytes[0] = static_cast<u8>(cp);
        n = 1;
    } else if (cp < 0x800) {
        bytes[0] = static_cast<u8>(0xC0 | (cp >> 6));
        bytes[1] = static_cast<u8>(0x80 | (cp & 0x3F));
        n = 2;
    } else if (cp < 0x10000) {
        bytes[0] = static_cast<u8>(0xE0 | (cp >> 12));
        bytes[1] = static_cast<u8>(0x80 | ((cp >> 6) & 0x3F));
        bytes[2] = static_cast<u8>(0x80 | (cp & 0x3F));
        n = 3;
    } else {
        bytes[0] = static_cast<u8>(0xF0 | (cp >> 18));
        bytes[1] = static_cast<u8>(0x80 | ((cp >> 12) & 0x3F));
        bytes[2] = static_cast<u8>(0x80 | ((cp >> 6) & 0x3F));
        bytes[3] = static_cast<u8>(0x80 | (cp & 0x3F));
        n = 4;
    }
    if (out)
        std::memcpy(out, bytes, n);
    return n;
}

// File names that are not valid UTF-8 keep their bytes through UTF-16: each
// byte that does not decode becomes the lone surrogate U+DC80 + byte and goes
// back to that byte when the name is encoded for the file system (the round
// trip Python uses for file names).
constexpr u32 kEscapeBase = 0xDC00;
bool IsEscapedByte(u32 unit) { return unit >= 0xDC80 && unit <= 0xDCFF; }

enum class Bytes { kReplace, kEscape };

u64 EncodeUtf8(const char16_t* in, u32 count, char* out, Bytes mode = Bytes::kReplace)
{
    u64 written = 0;
    for (u32 i = 0; i < count; ++i) {
        u32 cp = in[i];
        if (IsHighSurrogate(cp) && i + 1 < count && IsLowSurrogate(in[i + 1])) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (in[i + 1] - 0xDC00u);
            ++i;
        } else if (mode == Bytes::kEscape && IsEscapedByte(cp)) {
            if (out)
                out[written] = static_cast<char>(cp - kEscapeBase);
            ++written;
            continue;
        } else if (IsHighSurrogate(cp) || IsLowSurrogate(cp)) {
            cp = kReplacementChar;
        }
        written += PutUtf8(cp, out ? out + written : nullptr);
    }
    return written;
}

u32 PutUtf16(u32 cp, char16_t* out)
{
    if (cp < 0x10000) {
        if (out)
            out[0] = static_cast<char16_t>(cp);
        return 1;
    }
    if (out) {
        out[0] = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
        out[1] = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
    return 2;
}

// Follows the Unicode recommendation for ill-formed input: the longest
// prefix of a valid sequence (its "maximal subpart") is replaced by one
// U+FFFD and decoding resumes at the byte that broke it.
u64 DecodeUtf8(const u8* in, u32 count, char16_t* out, Bytes mode = Bytes::kReplace)
{
    u64 written = 0;
    u32 i = 0;
    // An ill-formed piece: one U+FFFD, or each of its bytes escaped.
    const auto putBroken = [&](u32 from, u32 to) {
        if (mode == Bytes::kReplace) {
            written += PutUtf16(kReplacementChar, out ? out + written : nullptr);
            return;
        }
        for (u32 k = from; k < to; ++k)
            written += PutUtf16(kEscapeBase + in[k], out ? out + written : nullptr);
    };
    while (i < count) {
        const u32 start = i;
        const u8 lead = in[i++];
        if (lead < 0x80) {
            written += PutUtf16(lead, out ? out + written : nullptr);
            continue;
        }
        u32 need;
        u32 cp;
        // The allowed range of the first continuation byte excludes overlong
        // forms, surrogates and code points above U+10FFFF.
        u8 low = 0x80;
        u8 high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            need = 1;
            cp = lead & 0x1Fu;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            need = 2;
            cp = lead & 0x0Fu;
            if (lead == 0xE0)
                low = 0xA0;
            else if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            need = 3;
            cp = lead & 0x07u;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F;
        } else {
            putBroken(start, i);
            continue;
        }
        u32 got = 0;
        while (got < need && i < count && in[i] >= low && in[i] <= high) {
            cp = (cp << 6) | (in[i] & 0x3Fu);
            low = 0x80;
            high = 0xBF;
            ++i;
            ++got;
        }
        if (got < need) {
            putBroken(start, i);
            continue;
        }
        written += PutUtf16(cp, out ? out + written : nullptr);
    }
    return written;
}

const char* NativeUtf16Name()
{
    return std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";
}

// One conversion descriptor per thread and direction: opening one loads and
// looks up tables, and a descriptor must not be shared between threads.
class IconvHandle {
public:
    IconvHandle(const char* to, const char* from) : to_(to), from_(from) {}
    ~IconvHandle()
    {
        if (Valid())
            iconv_close(cd_);
    }
    IconvHandle(const IconvHandle&) = delete;
    IconvHandle& operator=(const IconvHandle&) = delete;

    bool Valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t Get() const { return cd_; }

    // Opens the descriptor unless it is open. Opening loads the conversion's
    // module, and glibc reports a module it had no memory to load as a
    // conversion it does not know (EINVAL): a descriptor that could not be
    // opened is tried again at once, and on each later use, rather than
    // kept as failed for the thread.
    void Open()
    {
        for (int attempt = 0; attempt < 2 && !Valid(); ++attempt) {
            cd_ = iconv_open(to_, from_);
            if (!Valid())
                NoteIfOutOfMemory(errno);
        }
    }

private:
    const char* to_;
    const char* from_;
    iconv_t cd_ = reinterpret_cast<iconv_t>(-1);
};

struct Cp932EncoderHandle : IconvHandle {
    Cp932EncoderHandle() : IconvHandle("CP932", NativeUtf16Name()) {}
};

struct Cp932DecoderHandle : IconvHandle {
    Cp932DecoderHandle() : IconvHandle(NativeUtf16Name(), "CP932") {}
};

// This thread's open descriptor of one direction; null when it could not be
// made or opened.
template <typename Handle>
const IconvHandle* ThreadDescriptor()
{
    static ThreadSlot<Handle> slot;
    Handle* handle = slot.Get();
    if (!handle)
        return nullptr;
    handle->Open();
    return handle->Valid() ? handle : nullptr;
}

// How many input bytes the character iconv rejected at `at` occupies.
using SkipFunction = std::size_t (*)(const u8* at, std::size_t left);

std::size_t SkipUtf16Char(const u8* at, std::size_t left)
{
    if (left < 2)
        return left;
    char16_t units[2] = {0, 0};
    std::memcpy(units, at, left >= 4 ? 4 : 2);
    if (left >= 4 && IsHighSurrogate(units[0]) && IsLowSurrogate(units[1]))
        return 4;
    return 2;
}

bool IsSjisLead(u8 b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool IsSjisTrail(u8 b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }

// A lead byte with a well-formed trail byte is one (unmapped) character; any
// other rejected byte is dropped alone, so that an ASCII byte after a broken
// lead byte survives.
std::size_t SkipSjisChar(const u8* at, std::size_t left)
{
    if (left >= 2 && IsSjisLead(at[0]) && IsSjisTrail(at[1]))
        return 2;
    return 1;
}

// glibc's iconv stops at the first character it cannot convert; this keeps
// going, writing `replacement` in its place. False when iconv fails for any
// other reason.
bool ConvertReplacing(const IconvHandle& handle, const void* input, std::size_t inputBytes,
                      const void* replacement, std::size_t replacementBytes, SkipFunction skip,
                      std::vector<char>& output)
{
    iconv_t cd = handle.Get();
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    output.resize(inputBytes * 2 + 16);
    std::size_t used = 0;
    char* source = static_cast<char*>(const_cast<void*>(input));
    std::size_t left = inputBytes;
    auto ensureRoom = [&](std::size_t extra) {
        if (output.size() - used < extra)
            output.resize(output.size() * 2 + extra);
    };
    while (left > 0) {
        char* target = output.data() + used;
        std::size_t room = output.size() - used;
        const std::size_t result = iconv(cd, &source, &left, &target, &room);
        used = static_cast<std::size_t>(target - output.data());
        if (result != static_cast<std::size_t>(-1))
            break;
        if (errno == E2BIG) {
            ensureRoom(output.size());
            continue;
        }
        if (errno != EILSEQ && errno != EINVAL)
            return false;
        const std::size_t n = skip(reinterpret_cast<const u8*>(source), left);
        source += n;
        left -= n;
        ensureRoom(replacementBytes);
        std::memcpy(output.data() + used, replacement, replacementBytes);
        used += replacementBytes;
    }
    for (;;) {
        char* target = output.data() + used;
        std::size_t room = output.size() - used;
        const std::size_t result = iconv(cd, nullptr, nullptr, &target, &room);
        used = static_cast<std::size_t>(target - output.data());
        if (result != static_cast<std::size_t>(-1))
            break;
        if (errno != E2BIG)
            return false;
        ensureRoom(output.size());
    }
    output.resize(used);
    return true;
}

} // namespace

namespace {

// Measures, then fills one exactly sized string; empty when the text is too
// long for a string or memory runs out.
StringA EncodeUtf8String(const char16_t* text, u32 length, Bytes mode)
{
    if (!text || length == 0)
        return StringA();
    const u64 size = EncodeUtf8(text, length, nullptr, mode);
    if (size > kMaxUnits)
        return StringA();
    StringA result;
    char* data = result.Resize(static_cast<u32>(size));
    if (!data)
        return StringA();
    EncodeUtf8(text, length, data, mode);
    return result;
}

StringW DecodeUtf8String(const char* text, u32 length, Bytes mode)
{
    if (!text || length == 0)
        return StringW();
    const u8* bytes = reinterpret_cast<const u8*>(text);
    const u64 size = DecodeUtf8(bytes, length, nullptr, mode);
    if (size > kMaxUnits)
        return StringW();
    StringW result;
    char16_t* data = result.Resize(static_cast<u32>(size));
    if (!data)
        return StringW();
    DecodeUtf8(bytes, length, data, mode);
    return result;
}

} // namespace

StringA ToUtf8(const char16_t* text, u32 length)
{
    return EncodeUtf8String(text, length, Bytes::kReplace);
}

StringA ToUtf8(const StringW& text)
{
    return ToUtf8(text.Data(), text.Length());
}

StringW FromUtf8(const char* text, u32 length)
{
    return DecodeUtf8String(text, length, Bytes::kReplace);
}

StringW FromUtf8(const StringA& text)
{
    return FromUtf8(text.Data(), text.Length());
}

StringW PathFromNative(const char* bytes, u32 length)
{
    return DecodeUtf8String(bytes, length, Bytes::kEscape);
}

StringA PathToNative(const StringW& path)
{
    if (!path.HasBlock())
        return StringA();
    return EncodeUtf8String(path.Data(), path.Length(), Bytes::kEscape);
}

StringA ToShiftJis(const StringW& text)
{
    if (text.Empty() || !text.HasBlock())
        return StringA();
    const IconvHandle* encoder = ThreadDescriptor<Cp932EncoderHandle>();
    if (!encoder)
        return StringA();
    const IconvHandle& handle = *encoder;
    std::vector<char> bytes;
    if (!ConvertReplacing(handle, text.Data(), text.Length() * sizeof(char16_t), &kSjisDefaultByte, 1,
                          SkipUtf16Char, bytes)
        || bytes.empty() || bytes.size() > kMaxUnits)
        return StringA();
    return StringA(bytes.data(), static_cast<i32>(bytes.size()));
}

StringW ConvertSjis(const char* text, u32 length)
{
    if (!text || length == 0)
        return StringW();
    const IconvHandle* decoder = ThreadDescriptor<Cp932DecoderHandle>();
    if (!decoder)
        return StringW();
    const IconvHandle& handle = *decoder;
    std::vector<char> bytes;
    if (!ConvertReplacing(handle, text, length, &kSjisDefaultChar, sizeof(char16_t), SkipSjisChar, bytes)
        || bytes.empty())
        return StringW();
    const u32 units = static_cast<u32>(bytes.size() / sizeof(char16_t));
    StringW result;
    char16_t* data = result.Resize(units);
    if (!data)
        return StringW();
    std::memcpy(data, bytes.data(), units * sizeof(char16_t));
    return result;
}

StringA ToNarrowLossy(const StringW& text)
{
    StringA result;
    const u32 n = text.Length();
    if (n == 0)
        return result;
    char* data = result.Resize(n);
    if (!data)
        return StringA();
    for (u32 i = 0; i < n; ++i)
        data[i] = static_cast<char>(text[i] & 0xFF);
    return result;
}

} // namespace VELMORA
