#pragma once

#include <string>
#include <vector>

namespace VELMORA {

// The folders the loader itself names for a bare library name, in its order:
// the executable's run paths and LD_LIBRARY_PATH, then its built-in system
// folders. Its cache is not among them: dlinfo has no way to show it.
std::vector<std::string> LoaderSearchFolders();

// The folders to look in for a bare library name: `loader` (as
// LoaderSearchFolders gives it) with the folders `configuration` lists put
// where the loader consults its cache of them: after the run paths and
// LD_LIBRARY_PATH, before the built-in system folders. The folders are
// searched rather than the cache, which ldconfig fills only with names like
// lib*.so* and so never with a plugin's own name.
std::vector<std::string> LibrarySearchFolders(const std::vector<std::string>& loader,
                                              const std::string& configuration);

} // namespace VELMORA
