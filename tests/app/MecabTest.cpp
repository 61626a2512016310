/*
 * Loads the MeCab library, converts one word through it and unloads it, then tries two loads that
 * must fail. The tests share the record GetMecab returns by reference, so the first one releases
 * it and each leaves the handle null for the next.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "app/Mecab.h"
#include "support/LogCapture.h"

namespace VELMORA {
namespace {

TEST(Mecab, FindsTheLibraryBesideTheExecutable)
{
    LogCapture log;
    MecabInitialize();
    MecabLibrary& mecab = GetMecab();
    ASSERT_NE(mecab.handle, nullptr);
    ASSERT_NE(mecab.mecab_sparse, nullptr);
    ASSERT_NE(mecab.mecab_free, nullptr);
    EXPECT_TRUE(log.Contains("MecabInitialize"));
    EXPECT_TRUE(log.Contains("LoadLibraryW(mecab.dll) Succeeded."));

    char* answer = mecab.mecab_sparse("\x89\x45\x98\x72"); // Shift-JIS "右腕"
    ASSERT_NE(answer, nullptr);
    EXPECT_STREQ(answer, "migiude");
    // The answer goes back through the library's own mecab_free, which must happen before
    // MecabRelease nulls that pointer.
    mecab.mecab_free(answer);

    MecabRelease();
    EXPECT_EQ(mecab.handle, nullptr);
    EXPECT_EQ(mecab.mecab_sparse, nullptr);
    EXPECT_EQ(mecab.mecab_free, nullptr);
}

TEST(Mecab, ALibraryWithoutBothEntryPointsIsNotLoaded)
{
    LogCapture log;
    EXPECT_FALSE(MecabLoadFirst({VELMORA_MECAB_NO_FREE}));
    EXPECT_EQ(GetMecab().handle, nullptr);
    EXPECT_EQ(GetMecab().mecab_sparse, nullptr);
    // Asserted, not expected, because lines[0] is read next.
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("mecab_free"), std::string::npos);
}

TEST(Mecab, AMissingFileIsNotLoaded)
{
    EXPECT_FALSE(MecabLoadFirst({"/nonexistent/mecab.so"}));
    EXPECT_EQ(GetMecab().handle, nullptr);
}

} // namespace
} // namespace VELMORA
