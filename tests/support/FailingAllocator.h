/* A library loaded into a whole run of the program (LD_PRELOAD) that makes
 * chosen heap allocations fail as on a machine out of memory: the call gives
 * null with errno ENOMEM (posix_memalign returns ENOMEM). The others go to
 * the C library unchanged.
 *
 * An allocation is one call of malloc, calloc, realloc, memalign,
 * posix_memalign, aligned_alloc, valloc or pvalloc; realloc of a block to
 * zero bytes frees it and is not one. They are numbered from 1 in the order
 * they reach the library, over every thread, from the first one in the
 * process. The few the loader makes before the C library has read the
 * environment are numbered but never fail. A run that starts threads numbers
 * its allocations in an order that may change from run to run.
 *
 * Each variable below is a decimal number; unset, it chooses nothing. An
 * allocation fails when any of them chooses it. A value that is not a number
 * ends the program as it starts, so a mistyped test cannot pass by failing
 * nothing.
 *
 * The library takes LD_PRELOAD out of the environment as it loads: the
 * programs a run starts get the usual allocator.
 *
 * Under AddressSanitizer or ThreadSanitizer the program's allocator is the
 * sanitizer's own and no library can be put before it:
 * kFailingAllocatorUsable is false there. */
#pragma once

/* Every allocation of at least this many bytes fails. */
#define VELMORA_FAIL_ALLOCATIONS_OF_BYTES "VELMORA_FAIL_ALLOCATIONS_OF_BYTES"
/* The allocation of this number fails, and no other. */
#define VELMORA_FAIL_ALLOCATION_NUMBER "VELMORA_FAIL_ALLOCATION_NUMBER"
/* The allocation of this number fails, and every one after it. */
#define VELMORA_FAIL_ALLOCATIONS_FROM_NUMBER "VELMORA_FAIL_ALLOCATIONS_FROM_NUMBER"
/* When not 0, the program's normal exit writes one line to its standard
 * error: the prefix below, then "<allocations> refused <refused> largest
 * <bytes>", the largest being the most bytes one allocation asked for. */
#define VELMORA_REPORT_ALLOCATIONS "VELMORA_REPORT_ALLOCATIONS"
#define VELMORA_ALLOCATION_REPORT_PREFIX "[failing allocator] allocations "

#ifdef __cplusplus

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace VELMORA {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kFailingAllocatorUsable = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kFailingAllocatorUsable = false;
#else
inline constexpr bool kFailingAllocatorUsable = true;
#endif
#else
inline constexpr bool kFailingAllocatorUsable = true;
#endif

// What a run fails; the test executables that use it are given the built
// library's path as VELMORA_FAILING_ALLOCATOR.
struct FailingAllocation {
    std::string library;
    std::optional<std::uint64_t> ofBytes;
    std::optional<std::uint64_t> number;
    std::optional<std::uint64_t> fromNumber;
    bool report = false;

    // The variables to give the program, LD_PRELOAD first.
    std::vector<std::pair<std::string, std::string>> Environment() const
    {
        std::vector<std::pair<std::string, std::string>> variables = {{"LD_PRELOAD", library}};
        const auto add = [&](const char* name, const std::optional<std::uint64_t>& value) {
            if (value)
                variables.emplace_back(name, std::to_string(*value));
        };
        add(VELMORA_FAIL_ALLOCATIONS_OF_BYTES, ofBytes);
        add(VELMORA_FAIL_ALLOCATION_NUMBER, number);
        add(VELMORA_FAIL_ALLOCATIONS_FROM_NUMBER, fromNumber);
        if (report)
            variables.emplace_back(VELMORA_REPORT_ALLOCATIONS, "1");
        return variables;
    }

    // "NAME='value' ... ", to put before a command given to the shell.
    std::string ShellPrefix() const
    {
        std::string prefix;
        for (const auto& [name, value] : Environment()) {
            prefix += name + "='";
            for (char c : value)
                prefix += c == '\'' ? std::string("'\\''") : std::string(1, c);
            prefix += "' ";
        }
        return prefix;
    }
};

struct AllocationReport {
    std::uint64_t allocations = 0;
    std::uint64_t refused = 0;
    std::uint64_t largest = 0;
};

// The report in a run's standard error, if it has one.
inline std::optional<AllocationReport> FindAllocationReport(std::string_view output)
{
    const std::size_t at = output.rfind(VELMORA_ALLOCATION_REPORT_PREFIX);
    if (at == std::string_view::npos)
        return std::nullopt;
    const std::string line(output.substr(at, output.find('\n', at) - at));
    const char* cursor = line.c_str() + std::string_view(VELMORA_ALLOCATION_REPORT_PREFIX).size();
    AllocationReport report;
    char* end = nullptr;
    report.allocations = std::strtoull(cursor, &end, 10);
    const std::string_view refused = " refused ";
    if (end == cursor || std::string_view(end).substr(0, refused.size()) != refused)
        return std::nullopt;
    cursor = end + refused.size();
    report.refused = std::strtoull(cursor, &end, 10);
    const std::string_view largest = " largest ";
    if (end == cursor || std::string_view(end).substr(0, largest.size()) != largest)
        return std::nullopt;
    cursor = end + largest.size();
    report.largest = std::strtoull(cursor, &end, 10);
    if (end == cursor)
        return std::nullopt;
    return report;
}

} // namespace VELMORA

#endif /* __cplusplus */
