#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "config/XMLConfig.h"
#include "config/XMLReader.h"
#include "foundation/TextConvert.h"
#include "support/ScratchFolder.h" // ReadBytes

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

// A private directory under $TMPDIR (or /tmp), removed with its files.
class TempDir {
public:
    TempDir()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/velmora-config-XXXXXX";
        if (mkdtemp(pattern.data()))
            path_ = pattern;
    }
    ~TempDir()
    {
        for (const std::string& file : files_)
            std::remove(file.c_str());
        if (!path_.empty())
            rmdir(path_.c_str());
    }
    bool Ok() const { return !path_.empty(); }
    const std::string& Path() const { return path_; }

    // Writes (or rewrites) a file of these bytes and returns its path.
    std::string Write(const std::string& name, const std::string& bytes)
    {
        const std::string file = path_ + "/" + name;
        std::FILE* out = std::fopen(file.c_str(), "wb");
        EXPECT_NE(out, nullptr) << file;
        if (!out)
            return file;
        if (!bytes.empty()) {
            EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), out), bytes.size());
        }
        std::fclose(out);
        bool known = false;
        for (const std::string& f : files_)
            known = known || f == file;
        if (!known)
            files_.push_back(file);
        return file;
    }

private:
    std::string path_;
    std::vector<std::string> files_;
};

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
        ASSERT_EQ(chdir(workingDir.Path().c_str()), 0);
    }
    void TearDown() override { EXPECT_EQ(chdir(saved_.c_str()), 0); }

    TempDir workingDir;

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
