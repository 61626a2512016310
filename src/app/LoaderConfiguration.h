#pragma once

#include <string>
#include <vector>

namespace VELMORA {

// Where the system lists the library folders its loader cache is built from.
inline constexpr const char* kLoaderConfiguration = "/etc/ld.so.conf";

// The folders a loader configuration file lists, in order, as ldconfig reads
// it: one folder a line, '#' starts a comment and a NUL ends the line,
// "include" reads the files its patterns match in place (a relative pattern
// from the including file's folder), "hwcap" lines say nothing about
// folders. Relative folders are left out, so the working directory is never
// among them; so are files that include themselves and files too large to be
// a configuration. A missing file lists nothing.
std::vector<std::string> ConfiguredLibraryFolders(const std::string& path);

} // namespace VELMORA
