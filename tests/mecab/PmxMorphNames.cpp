/*
 * Renames morphs directly in the bytes of a PMX model. RenamePmxMorphs moves a Walker over the
 * sections before the morphs in file order, since a record's length depends on its own fields and
 * on the index sizes in the header. At the morphs it looks up each decoded first name and splices
 * the encoded replacement between unchanged stretches of the input. A failed read sticks in the
 * Walker, so the loops stop and the result is empty.
 */
#include "PmxMorphNames.h"

#include <cstdint>
#include <cstring>
#include <optional>

#include "foundation/TextConvert.h"

namespace VELMORA {

namespace {

// Cursor over the caller's bytes, which it refers to without copying, so they must outlive it.
// Once a read fails, ok_ stays false, which lets callers carry on with value_or and check Ok()
// later.
class Walker {
public:
    explicit Walker(const std::vector<unsigned char>& bytes) : bytes_(bytes) {}

    bool Skip(std::size_t count)
    {
        // Compared with what is left, because adding a huge count to at_ could wrap round and
        // pass.
        if (count > bytes_.size() - at_)
            return Fail();
        at_ += count;
        return true;
    }
    std::optional<std::uint32_t> Byte()
    {
        if (!Skip(1))
            return {};
        return bytes_[at_ - 1];
    }
    std::optional<std::int32_t> Int()
    {
        if (!Skip(4))
            return {};
        std::int32_t value;
        std::memcpy(&value, &bytes_[at_ - 4], 4);
        return value;
    }
    std::optional<std::uint32_t> Count()
    {
        const auto value = Int();
        // A negative count would become a huge unsigned one, so it fails the walk.
        if (!value || *value < 0) {
            Fail();
            return {};
        }
        return static_cast<std::uint32_t>(*value);
    }
    // A text field: its length, then its bytes; `at` is where the length is.
    bool Text(std::size_t* at = nullptr, std::string* text = nullptr)
    {
        const std::size_t start = at_;
        const auto length = Count();
        if (!length || !Skip(*length))
            return false;
        if (at)
            *at = start;
        if (text)
            text->assign(reinterpret_cast<const char*>(&bytes_[start + 4]), *length);
        return true;
    }
    bool Ok() const { return ok_; }

private:
    bool Fail()
    {
        ok_ = false;
        // From the end, later reads of one byte or more fail as well.
        at_ = bytes_.size();
        return false;
    }

    const std::vector<unsigned char>& bytes_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

std::u16string Decode(const std::string& bytes, bool utf8)
{
    if (utf8) {
        const StringW wide = FromUtf8(bytes.data(), static_cast<u32>(bytes.size()));
        return std::u16string(wide.CStr(), wide.Length());
    }
    // Two bytes make one UTF-16 unit; an odd last byte is dropped, so 5 bytes give 2 units.
    std::u16string out(bytes.size() / 2, u'\0');
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
}

std::string Encode(const std::u16string& text, bool utf8)
{
    if (utf8) {
        const StringA narrow = ToUtf8(text.data(), static_cast<u32>(text.size()));
        return std::string(narrow.CStr(), narrow.Length());
    }
    std::string out(text.size() * 2, '\0');
    std::memcpy(out.data(), text.data(), out.size());
    return out;
}

} // namespace

// Keys are matched against the names in the input, not against replacements, so two names can be
// swapped in one call. With no match the result equals the input.
std::vector<unsigned char> RenamePmxMorphs(const std::vector<unsigned char>& pmx,
                                           const std::map<std::u16string, std::u16string>& names)
{
    if (pmx.size() < 4 || std::memcmp(pmx.data(), "PMX ", 4) != 0)
        return {};
    Walker w(pmx);
    w.Skip(8); // magic, version
    const std::uint32_t globalCount = w.Byte().value_or(0);
    std::uint32_t globals[8] = {};
    for (std::uint32_t i = 0; i < globalCount; ++i) {
        const std::uint32_t value = w.Byte().value_or(0);
        // Entries past the eighth are read but not kept, so the cursor still ends up behind them.
        if (i < 8)
            globals[i] = value;
    }
    const bool utf8 = globals[0] == 1;
    const std::size_t uvs = globals[1], vertexIndex = globals[2], textureIndex = globals[3];
    const std::size_t materialIndex = globals[4], boneIndex = globals[5], morphIndex = globals[6];
    const std::size_t rigidIndex = globals[7];
    for (int i = 0; i < 4; ++i)
        w.Text();

    for (std::uint32_t n = w.Count().value_or(0); n > 0 && w.Ok(); --n) { // vertices
        w.Skip(32 + 16 * uvs);
        // A failed read gives 255, which lands in the default case.
        switch (w.Byte().value_or(255)) {
        case 0: w.Skip(boneIndex); break;
        case 1: w.Skip(2 * boneIndex + 4); break;
        case 2:
        case 4: w.Skip(4 * boneIndex + 16); break;
        case 3: w.Skip(2 * boneIndex + 4 + 36); break;
        default: return {};
        }
        w.Skip(4);
    }
    // The count is of vertex indices, not of triangles.
    w.Skip(std::size_t{w.Count().value_or(0)} * vertexIndex); // faces
    for (std::uint32_t n = w.Count().value_or(0); n > 0 && w.Ok(); --n) // textures
        w.Text();
    for (std::uint32_t n = w.Count().value_or(0); n > 0 && w.Ok(); --n) { // materials
        w.Text();
        w.Text();
        w.Skip(16 + 12 + 4 + 12 + 1 + 16 + 4 + 2 * textureIndex + 1);
        w.Skip(w.Byte().value_or(0) ? 1 : textureIndex);
        w.Text();
        w.Skip(4);
    }
    for (std::uint32_t n = w.Count().value_or(0); n > 0 && w.Ok(); --n) { // bones
        w.Text();
        w.Text();
        w.Skip(12 + boneIndex + 4);
        const std::uint32_t flags = w.Byte().value_or(0) | (w.Byte().value_or(0) << 8);
        w.Skip(flags & 0x1 ? boneIndex : 12);
        // Either bit, or both, brings a single bone index and weight.
        if (flags & 0x300)
            w.Skip(boneIndex + 4);
        if (flags & 0x400)
            w.Skip(12);
        if (flags & 0x800)
            w.Skip(24);
        if (flags & 0x2000)
            w.Skip(4);
        if (flags & 0x20) {
            w.Skip(boneIndex + 8);
            for (std::uint32_t links = w.Count().value_or(0); links > 0 && w.Ok(); --links) {
                w.Skip(boneIndex);
                if (w.Byte().value_or(0))
                    w.Skip(24);
            }
        }
    }

    std::vector<unsigned char> out;
    std::size_t copied = 0;
    for (std::uint32_t n = w.Count().value_or(0); n > 0 && w.Ok(); --n) { // morphs
        std::size_t at = 0;
        std::string name;
        w.Text(&at, &name);
        w.Text();
        w.Skip(1);
        const std::uint32_t type = w.Byte().value_or(255);
        // Bytes per offset, by morph type: with two-byte vertex indices, ten offsets of type 1
        // take 10 * (2 + 12) = 140 bytes.
        const std::size_t offsetSizes[] = {morphIndex + 4,   vertexIndex + 12,     boneIndex + 28, vertexIndex + 16,
                                           vertexIndex + 16, vertexIndex + 16,     vertexIndex + 16, vertexIndex + 16,
                                           materialIndex + 113, morphIndex + 4, rigidIndex + 25};
        if (type >= std::size(offsetSizes))
            return {};
        w.Skip(std::size_t{w.Count().value_or(0)} * offsetSizes[type]);
        const auto renamed = names.find(Decode(name, utf8));
        if (w.Ok() && renamed != names.end()) {
            const std::string text = Encode(renamed->second, utf8);
            const auto length = static_cast<std::uint32_t>(text.size());
            out.insert(out.end(), pmx.begin() + copied, pmx.begin() + at);
            out.insert(out.end(), reinterpret_cast<const unsigned char*>(&length),
                       reinterpret_cast<const unsigned char*>(&length) + 4);
            out.insert(out.end(), text.begin(), text.end());
            // Copying resumes behind the old text, whatever the new length: a 6-byte name whose
            // length field is at 100 gives 110.
            copied = at + 4 + name.size();
        }
    }
    if (!w.Ok())
        return {};
    // Sections after the morphs are copied without being walked, so damage there goes unnoticed.
    out.insert(out.end(), pmx.begin() + copied, pmx.end());
    return out;
}

} // namespace VELMORA
