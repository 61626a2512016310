#pragma once

#include <cstddef>

namespace VELMORA {

// Asks the system to back the whole pages inside [data, data + bytes) with
// writable memory now, without touching their contents, so that the first
// writes there do not fault. Safe while another thread writes the block;
// does nothing where the system cannot do it.
void PrefaultWritable(void* data, std::size_t bytes);

} // namespace VELMORA
