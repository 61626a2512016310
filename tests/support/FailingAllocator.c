/* The library FailingAllocator.h describes: the C library's allocation
 * functions, put in front of it with LD_PRELOAD. Each one decides whether
 * the call fails and otherwise hands it to glibc's own implementation
 * (__libc_malloc and the like), so free, and everything else, stays glibc's.
 *
 * Nothing here may allocate: it runs inside malloc, and before the C library
 * is set up. */
#define _GNU_SOURCE
#include "FailingAllocator.h"

#include <errno.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define EXPORT __attribute__((visibility("default")))

/* glibc's allocator under its own names; posix_memalign and aligned_alloc
 * have none and are made from memalign. */
extern void* __libc_malloc(size_t bytes);
extern void* __libc_calloc(size_t count, size_t bytes);
extern void* __libc_realloc(void* block, size_t bytes);
extern void* __libc_memalign(size_t alignment, size_t bytes);
extern void* __libc_valloc(size_t bytes);
extern void* __libc_pvalloc(size_t bytes);
extern char** __environ;

#define kNever UINT64_MAX

/* 0 until the environment has been read, then 1. Reading it twice gives the
 * same settings, so threads racing to read it first do no harm. */
static atomic_int gReady;
static atomic_uint_fast64_t gOfBytes = kNever;
static atomic_uint_fast64_t gNumber = kNever;
static atomic_uint_fast64_t gFromNumber = kNever;
static atomic_int gReport;

static atomic_uint_fast64_t gAllocations;
static atomic_uint_fast64_t gRefused;
static atomic_uint_fast64_t gLargest;

static void Say(const char* text)
{
    ssize_t written = write(STDERR_FILENO, text, strlen(text));
    (void)written;
}

/* The variable's number, or kNever when it is unset. */
static uint64_t ReadNumber(const char* name)
{
    const char* text = getenv(name);
    if (!text)
        return kNever;
    uint64_t value = 0;
    const char* c = text;
    for (; *c >= '0' && *c <= '9'; ++c) {
        const uint64_t digit = (uint64_t)(*c - '0');
        if (value > (kNever - 1 - digit) / 10)
            break;
        value = value * 10 + digit;
    }
    if (c == text || *c != '\0') {
        Say("[failing allocator] ");
        Say(name);
        Say(" is not a number: ");
        Say(text);
        Say("\n");
        abort();
    }
    return value;
}

/* Reads the settings once the C library has its environment: before that,
 * an allocation can only be the loader's, and nothing fails. */
static int Ready(void)
{
    if (atomic_load_explicit(&gReady, memory_order_acquire))
        return 1;
    if (!__environ)
        return 0;
    atomic_store_explicit(&gOfBytes, ReadNumber(VELMORA_FAIL_ALLOCATIONS_OF_BYTES), memory_order_relaxed);
    atomic_store_explicit(&gNumber, ReadNumber(VELMORA_FAIL_ALLOCATION_NUMBER), memory_order_relaxed);
    atomic_store_explicit(&gFromNumber, ReadNumber(VELMORA_FAIL_ALLOCATIONS_FROM_NUMBER), memory_order_relaxed);
    const uint64_t report = ReadNumber(VELMORA_REPORT_ALLOCATIONS);
    atomic_store_explicit(&gReport, report != kNever && report != 0, memory_order_relaxed);
    atomic_store_explicit(&gReady, 1, memory_order_release);
    return 1;
}

/* Numbers one allocation of `bytes` and says whether it fails; a failing
 * one has errno set. */
static int Refuse(uint64_t bytes)
{
    const uint64_t number = atomic_fetch_add_explicit(&gAllocations, 1, memory_order_relaxed) + 1;
    uint64_t largest = atomic_load_explicit(&gLargest, memory_order_relaxed);
    while (bytes > largest &&
           !atomic_compare_exchange_weak_explicit(&gLargest, &largest, bytes, memory_order_relaxed,
                                                  memory_order_relaxed)) {
    }
    if (!Ready())
        return 0;
    const int refuse = bytes >= atomic_load_explicit(&gOfBytes, memory_order_relaxed) ||
                       number == atomic_load_explicit(&gNumber, memory_order_relaxed) ||
                       number >= atomic_load_explicit(&gFromNumber, memory_order_relaxed);
    if (refuse) {
        atomic_fetch_add_explicit(&gRefused, 1, memory_order_relaxed);
        errno = ENOMEM;
    }
    return refuse;
}

EXPORT void* malloc(size_t bytes)
{
    return Refuse(bytes) ? NULL : __libc_malloc(bytes);
}

EXPORT void* calloc(size_t count, size_t bytes)
{
    size_t total;
    if (__builtin_mul_overflow(count, bytes, &total))
        total = SIZE_MAX;
    return Refuse(total) ? NULL : __libc_calloc(count, bytes);
}

EXPORT void* realloc(void* block, size_t bytes)
{
    /* Shrinking to nothing frees the block: it cannot run out of memory. */
    if (block && bytes == 0)
        return __libc_realloc(block, bytes);
    return Refuse(bytes) ? NULL : __libc_realloc(block, bytes);
}

EXPORT void* memalign(size_t alignment, size_t bytes)
{
    return Refuse(bytes) ? NULL : __libc_memalign(alignment, bytes);
}

EXPORT void* aligned_alloc(size_t alignment, size_t bytes)
{
    return Refuse(bytes) ? NULL : __libc_memalign(alignment, bytes);
}

EXPORT int posix_memalign(void** block, size_t alignment, size_t bytes)
{
    /* A bad alignment is the caller's error, not a lack of memory. */
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    const int saved = errno;
    void* made = Refuse(bytes) ? NULL : __libc_memalign(alignment, bytes);
    errno = saved;
    if (!made)
        return ENOMEM;
    *block = made;
    return 0;
}

EXPORT void* valloc(size_t bytes)
{
    return Refuse(bytes) ? NULL : __libc_valloc(bytes);
}

EXPORT void* pvalloc(size_t bytes)
{
    return Refuse(bytes) ? NULL : __libc_pvalloc(bytes);
}

__attribute__((constructor)) static void Load(void)
{
    Ready();
    /* The programs the run starts (a shell, a helper) are not under test. */
    unsetenv("LD_PRELOAD");
}

/* Appends the decimal digits of value at end, which has room for them. */
static char* AppendDecimal(char* end, uint64_t value)
{
    char digits[20];
    int count = 0;
    do {
        digits[count++] = (char)('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0)
        *end++ = digits[--count];
    return end;
}

static char* AppendText(char* end, const char* text)
{
    const size_t length = strlen(text);
    memcpy(end, text, length);
    return end + length;
}

__attribute__((destructor)) static void Unload(void)
{
    if (!atomic_load_explicit(&gReady, memory_order_acquire) || !atomic_load_explicit(&gReport, memory_order_relaxed))
        return;
    /* One write, so that the line stays whole beside other output. */
    char line[128];
    char* end = AppendText(line, VELMORA_ALLOCATION_REPORT_PREFIX);
    end = AppendDecimal(end, atomic_load_explicit(&gAllocations, memory_order_relaxed));
    end = AppendText(end, " refused ");
    end = AppendDecimal(end, atomic_load_explicit(&gRefused, memory_order_relaxed));
    end = AppendText(end, " largest ");
    end = AppendDecimal(end, atomic_load_explicit(&gLargest, memory_order_relaxed));
    *end++ = '\n';
    ssize_t written = write(STDERR_FILENO, line, (size_t)(end - line));
    (void)written;
}
