#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <unistd.h>

#include "config/XMLConfig.h"
#include "config/XMLReader.h"
#include "foundation/TextConvert.h"
#include "support/ScratchFolder.h"

namespace VELMORA {

// Walks a document held in memory, as Load does after reading the file.
inline void ParseText(XMLConfig& config, const std::string& text)
{
    const StringA document(text.data(), static_cast<i32>(text.size()));
    XMLReader reader;
    reader.Open(document.View());
    config.ParseDocument(reader);
}

inline std::string Utf8(const StringW& text)
{
    const StringA bytes = ToUtf8(text);
    return std::string(bytes.CStr(), bytes.Length());
}

inline StringW Wide(const std::string& text) { return FromUtf8(text.data(), static_cast<u32>(text.size())); }

// Runs a test in an empty working directory of its own, so that no
// "velmora.xml" of the directory the tests start in takes part.
class InEmptyWorkingDirectory : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(workingDir.Ok());
        char* old = getcwd(nullptr, 0);
        ASSERT_NE(old, nullptr);
        saved_ = old;
        std::free(old);
        ASSERT_EQ(chdir(workingDir.Root().c_str()), 0);
    }
    void TearDown() override { EXPECT_EQ(chdir(saved_.c_str()), 0); }

    ScratchFolder workingDir;

private:
    std::string saved_;
};

// The shipped default configuration, found from this source file's place.
inline std::string DefaultConfigPath()
{
    const std::string self = __FILE__;
    const std::size_t at = self.rfind("/tests/");
    return (at == std::string::npos ? std::string(".") : self.substr(0, at)) + "/src/config/velmora.xml";
}

} // namespace VELMORA
