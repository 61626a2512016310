#pragma once

#include <string>

namespace VELMORA {

// Why the file at `path` must not be handed to the loader, or "" when it may.
// The loader maps a shared object's segments as its headers describe them
// and dies of SIGBUS when one lies beyond the end of the file (a truncated
// copy), so the file is read first: a regular file; an ELF shared object of
// this build's class, byte order and machine; its program headers, every
// segment and the section header table within the file.
std::string SharedObjectFault(const char* path);

} // namespace VELMORA
