// A stand-in for the morphological-analysis library: it exports the two
// entry points and answers from a small table, so the loader and the export
// naming can be tested without the real library.
#include <cstdlib>
#include <cstring>

namespace {

struct Answer {
    const char* input;
    const char* output;
};

// Shift-JIS "右腕" (right arm) and "左足" (left leg).
const Answer kTable[] = {
    {"\x89\x45\x98\x72", "migiude"},
    {"\x8d\xb6\x91\xab", "hidariashi"},
};

char* Copy(const char* text)
{
    const std::size_t n = std::strlen(text) + 1;
    char* out = static_cast<char*>(std::malloc(n));
    if (out)
        std::memcpy(out, text, n);
    return out;
}

} // namespace

extern "C" __attribute__((visibility("default"))) char* mecab_sparse(const char* text)
{
    if (!text)
        return nullptr;
    for (const Answer& a : kTable)
        if (std::strcmp(a.input, text) == 0)
            return Copy(a.output);
    return Copy(text);
}

extern "C" __attribute__((visibility("default"))) void mecab_free(char* text)
{
    std::free(text);
}
