#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "foundation/String.h"
#include "foundation/TextConvert.h"
#include "support/ScratchFolder.h"

namespace VELMORA {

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
