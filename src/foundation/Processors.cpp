#include "foundation/Processors.h"

#include <sched.h>

#include <cerrno>
#include <thread>

namespace VELMORA {

u32 AvailableProcessorCount()
{
    // A fixed cpu_set_t holds 1,024 processors; the kernel refuses a set
    // smaller than its own with EINVAL, so a larger machine gets a larger set.
    for (int size = CPU_SETSIZE; size <= (1 << 20); size *= 2) {
        cpu_set_t* set = CPU_ALLOC(size);
        if (!set)
            break;
        const std::size_t bytes = CPU_ALLOC_SIZE(size);
        CPU_ZERO_S(bytes, set);
        const int result = sched_getaffinity(0, bytes, set);
        const int error = errno;
        const int count = result == 0 ? CPU_COUNT_S(bytes, set) : 0;
        CPU_FREE(set);
        if (result == 0) {
            if (count > 0)
                return static_cast<u32>(count);
            break;
        }
        if (error != EINVAL)
            break;
    }
    return static_cast<u32>(std::thread::hardware_concurrency());
}

} // namespace VELMORA
