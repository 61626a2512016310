// A library that lacks mecab_free: the loader must refuse it.
extern "C" __attribute__((visibility("default"))) char* mecab_sparse(const char* text)
{
    return const_cast<char*>(text);
}
