// A stand-in for the morphological-analysis library: it exports the two
// entry points and answers from a small table, so the loader and the export
// naming can be tested without the real library. It also records what it
// was given and counts what it handed out and got back, through the
// mecab_test_* functions.
//
// MECAB_VARIANT picks a faulty library (one source, one -D per variant):
//   0 the table (unknown texts are echoed back as given)
//   1 every answer is NULL
//   2 every answer holds markup characters
//   3 every answer holds control characters
//   4 every answer is not valid UTF-8
//   5 every answer is empty
//   6 no mecab_free
//   7 no mecab_sparse
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifndef MECAB_VARIANT
#define MECAB_VARIANT 0
#endif

#define MECAB_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct Answer {
    const char* input;
    const char* output;
};

// Shift-JIS inputs.
const Answer kTable[] = {
    {"\x89\x45\x98\x72", "migiude"},                        // 右腕
    {"\x8d\xb6\x91\xab", "hidariashi"},                     // 左足
    {"\x82\xa0", "aaa"},                                    // あ
    {"\x8d\xb6\x91\xab\x82\x68\x82\x6a", "hidariashi_ik"},  // 左足ＩＫ
    {"\x91\xcc", "karada"},                                 // 体
    {"\x8f\xce\x82\xa2", "warai"},                          // 笑い
};

std::vector<std::string> inputs;
int outstanding = 0;
int releases = 0;

[[maybe_unused]] char* Copy(const char* text)
{
    const std::size_t n = std::strlen(text) + 1;
    char* out = static_cast<char*>(std::malloc(n));
    if (out) {
        std::memcpy(out, text, n);
        ++outstanding;
    }
    return out;
}

[[maybe_unused]] const char* Reading(const char* text)
{
    switch (MECAB_VARIANT) {
    case 2:
        return "<b a=\"1\">&amp;'x'</b>";
    case 3:
        return "ka\tna\n";
    case 4:
        return "ok\xff\xfe";
    case 5:
        return "";
    default:
        break;
    }
    for (const Answer& a : kTable)
        if (std::strcmp(a.input, text) == 0)
            return a.output;
    return text;
}

} // namespace

#if MECAB_VARIANT != 7
MECAB_EXPORT char* mecab_sparse(const char* text)
{
    if (!text)
        return nullptr;
    inputs.emplace_back(text);
    if (MECAB_VARIANT == 1)
        return nullptr;
    return Copy(Reading(text));
}
#endif

#if MECAB_VARIANT != 6
MECAB_EXPORT void mecab_free(char* text)
{
    if (!text)
        return;
    ++releases;
    --outstanding;
    std::free(text);
}
#endif

// How many texts mecab_sparse was given.
MECAB_EXPORT int mecab_test_calls()
{
    return static_cast<int>(inputs.size());
}

// The bytes of call i, or NULL.
MECAB_EXPORT const char* mecab_test_input(int i)
{
    return i >= 0 && i < static_cast<int>(inputs.size()) ? inputs[static_cast<std::size_t>(i)].c_str() : nullptr;
}

// Non-null texts released by mecab_free.
MECAB_EXPORT int mecab_test_releases()
{
    return releases;
}

// Texts handed out and not yet released.
MECAB_EXPORT int mecab_test_outstanding()
{
    return outstanding;
}

MECAB_EXPORT void mecab_test_reset()
{
    inputs.clear();
    outstanding = 0;
    releases = 0;
}
