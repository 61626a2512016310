/*
 * Gives tests a scratch directory on disk and 32-byte image headers to put in it. The directory
 * lives as long as its TempFolder, so the object must outlive whatever reads the files.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/String.h"
#include "foundation/TextConvert.h"

namespace VELMORA {

// A private directory made with mkdtemp, removed with its contents.
class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = std::filesystem::temp_directory_path().string() + "/velmora-tex-XXXXXX";
        // mkdtemp overwrites the X's in place, so it needs the string's own buffer. On failure
        // path stays empty and the destructor removes nothing.
        if (mkdtemp(pattern.data()))
            path = pattern;
    }
    ~TempFolder()
    {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        if (!path.empty())
            std::filesystem::remove_all(path, ignored);
    }
    // A copy would delete the same directory twice.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    void Write(const std::string& relative, const std::vector<unsigned char>& bytes) const
    {
        const std::filesystem::path file = std::filesystem::path(path) / relative;
        // ofstream does not create missing directories.
        std::filesystem::create_directories(file.parent_path());
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    StringW Wide() const { return FromUtf8(path.c_str(), static_cast<u32>(path.size())); }

    std::string path;
};

// The first bytes of a file of each kind the sniffing tells apart.
inline std::vector<unsigned char> JpegHead()
{
    std::vector<unsigned char> b(32, 0);
    b[0] = 0xFF;
    b[1] = 0xD8;
    b[2] = 0xFF;
    return b;
}

inline std::vector<unsigned char> PngHead()
{
    std::vector<unsigned char> b = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    b.resize(32, 0);
    return b;
}

} // namespace VELMORA
