#include "app/LoaderConfiguration.h"

#include <string_view>

#include <fcntl.h>
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

namespace VELMORA {

namespace {

// A configuration is a few lines; anything larger is not one, and a chain of
// includes must end even when files include each other.
constexpr off_t kMaxFileSize = 1 << 20;
constexpr unsigned kMaxDepth = 16;
constexpr unsigned kMaxFiles = 256;

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool IsSpace(char c)
{
    return IsBlank(c) || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && IsSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// Whether the line starts with `word` followed by a blank; if so, drops both.
bool TakeKeyword(std::string_view& line, std::string_view word)
{
    if (line.size() <= word.size() || line.substr(0, word.size()) != word || !IsBlank(line[word.size()]))
        return false;
    line.remove_prefix(word.size() + 1);
    return true;
}

bool ReadSmallFile(const std::string& path, std::string& text)
{
    // Without blocking, so a FIFO among the included files cannot stall the run.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat info;
    bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= kMaxFileSize;
    if (ok) {
        text.resize(static_cast<std::size_t>(info.st_size));
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = read(fd, text.data() + done, text.size() - done);
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        text.resize(done);
    }
    close(fd);
    return ok;
}

class Reader {
public:
    std::vector<std::string> folders;

    void Read(const std::string& path, unsigned depth)
    {
        if (depth > kMaxDepth || filesRead_ >= kMaxFiles)
            return;
        struct stat info;
        if (stat(path.c_str(), &info) != 0)
            return;
        for (const auto& [device, inode] : reading_)
            if (device == info.st_dev && inode == info.st_ino)
                return; // includes itself, directly or through others
        std::string text;
        if (!ReadSmallFile(path, text))
            return;
        ++filesRead_;
        reading_.emplace_back(info.st_dev, info.st_ino);
        std::string_view rest = text;
        while (!rest.empty()) {
            const std::size_t end = rest.find('\n');
            std::string_view line = rest.substr(0, end);
            rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
            // ldconfig takes each line as a C string: a NUL ends it, and what
            // follows up to the newline is never seen.
            line = line.substr(0, line.find('\0'));
            Line(path, line.substr(0, line.find('#')), depth);
        }
        reading_.pop_back();
    }

private:
    void Line(const std::string& file, std::string_view line, unsigned depth)
    {
        line = Trimmed(line);
        if (line.empty())
            return;
        if (TakeKeyword(line, "include")) {
            while (!line.empty()) {
                while (!line.empty() && IsBlank(line.front()))
                    line.remove_prefix(1);
                std::size_t end = 0;
                while (end < line.size() && !IsBlank(line[end]))
                    ++end;
                if (end > 0)
                    Include(file, std::string(line.substr(0, end)), depth);
                line.remove_prefix(end);
            }
            return;
        }
        if (TakeKeyword(line, "hwcap"))
            return;
        // An old form names the folder's library type after '='.
        line = Trimmed(line.substr(0, line.find('=')));
        while (line.size() > 1 && line.back() == '/')
            line.remove_suffix(1);
        if (!line.empty() && line.front() == '/')
            folders.emplace_back(line);
    }

    void Include(const std::string& file, std::string pattern, unsigned depth)
    {
        // Each pattern may walk folders: past the limits, none is expanded.
        if (depth >= kMaxDepth || filesRead_ >= kMaxFiles || includes_ >= kMaxFiles)
            return;
        ++includes_;
        if (pattern.front() != '/') {
            const std::size_t slash = file.rfind('/');
            if (slash != std::string::npos)
                pattern = file.substr(0, slash + 1) + pattern;
        }
        glob_t matches{};
        if (glob(pattern.c_str(), 0, nullptr, &matches) == 0)
            for (std::size_t i = 0; i < matches.gl_pathc; ++i)
                Read(matches.gl_pathv[i], depth + 1);
        globfree(&matches);
    }

    std::vector<std::pair<dev_t, ino_t>> reading_;
    unsigned filesRead_ = 0;
    unsigned includes_ = 0;
};

} // namespace

std::vector<std::string> ConfiguredLibraryFolders(const std::string& path)
{
    Reader reader;
    reader.Read(path, 0);
    return std::move(reader.folders);
}

} // namespace VELMORA
