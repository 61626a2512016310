#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "foundation/String.h"
#include "foundation/TextConvert.h"

namespace VELMORA {

// A private directory made with mkdtemp under `base`, removed with its
// contents.
class ScratchDirectory {
public:
    explicit ScratchDirectory(const std::string& base = std::filesystem::temp_directory_path().string())
    {
        std::string pattern = base + "/velmora-save-test-XXXXXX";
        if (mkdtemp(pattern.data()))
            path_ = pattern;
    }
    ~ScratchDirectory()
    {
        std::error_code ignored;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ignored);
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    bool Ok() const { return !path_.empty(); }
    const std::string& Root() const { return path_; }
    std::string Path(const std::string& name) const { return path_ + "/" + name; }

    // Every name in the directory, sorted.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path_))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::string path_;
};

inline StringW W(const std::string& text)
{
    return FromUtf8(text.c_str(), static_cast<u32>(text.size()));
}

inline std::string ReadAll(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

inline void WriteAll(const std::string& path, const std::string& text)
{
    std::ofstream file(path, std::ios::binary);
    file << text;
}

// A folder on another file system than the system's temporary directory,
// where moves between the two need the copy fallback; empty when the
// machine has none (/dev/shm is the usual one).
inline std::string OtherFileSystemBase()
{
    const std::string temp = std::filesystem::temp_directory_path().string();
    struct stat a;
    struct stat b;
    if (stat(temp.c_str(), &a) != 0 || stat("/dev/shm", &b) != 0 || !S_ISDIR(b.st_mode) || a.st_dev == b.st_dev)
        return std::string();
    if (access("/dev/shm", W_OK) != 0)
        return std::string();
    return "/dev/shm";
}

} // namespace VELMORA
