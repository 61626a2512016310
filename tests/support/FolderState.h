#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace VELMORA {

struct FileState {
    std::string bytes;
    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0;
    bool operator==(const FileState&) const = default;
};

// Every file of a folder by name: a file added (a temporary one left
// behind), rewritten or touched shows. A file that cannot be read shows
// with no bytes and time zero.
inline std::map<std::string, FileState> FolderState(const std::string& folder)
{
    std::map<std::string, FileState> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string path = entry.path().string();
        FileState& file = files[entry.path().filename().string()];
        struct stat info {};
        if (stat(path.c_str(), &info) != 0)
            continue;
        std::ifstream in(path, std::ios::binary);
        file.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        file.seconds = info.st_mtim.tv_sec;
        file.nanoseconds = info.st_mtim.tv_nsec;
    }
    return files;
}

} // namespace VELMORA
