#include "foundation/Log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <new>

#include "foundation/OutOfMemory.h"
#include "foundation/String.h"
#include "foundation/TextConvert.h"
#include "foundation/WideFormat.h"

namespace VELMORA {
namespace {

// 2048 units per call, of which 2047 are offered to the formatter: a line
// holds at most 2046 units (kLogLineUnits) before its terminator.
constexpr u32 kBufferUnits = 2048;
constexpr u32 kOfferedUnits = kBufferUnits - 1;
static_assert(kLogLineUnits + 1 == kOfferedUnits);

// constexpr-constructed, so it exists before any static initialiser logs.
std::mutex gLogMutex;

LogSink& Sink()
{
    static LogSink sink;
    return sink;
}

// The group this thread's lines go to, if any.
thread_local LogLines* tHeld = nullptr;

// Called with gLogMutex held. Logging never throws: a line that cannot be
// held for lack of memory is lost, and the run fails on the note.
void WriteLocked(const char* text, std::size_t length)
{
    if (tHeld) {
        try {
            tHeld->lines.emplace_back(text, length);
        } catch (const std::bad_alloc&) {
            NoteOutOfMemory();
        }
        return;
    }
    LogSink& sink = Sink();
    if (sink) {
        sink(text, length);
        return;
    }
    std::fwrite(text, 1, length, stdout);
    std::fflush(stdout);
}

} // namespace

void LogPrintf([[maybe_unused]] const LogSite& site, const char* format, ...)
{
    if (!format)
        return;
    std::lock_guard<std::mutex> lock(gLogMutex);
    char buffer[kBufferUnits];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, kOfferedUnits, format, args);
    va_end(args);
    if (n < 0 || static_cast<u32>(n) >= kOfferedUnits) {
        StringA line(format);
        line.PushBack('\n');
        WriteLocked(line.CStr(), line.Length());
        return;
    }
    buffer[n] = '\n'; // n + 1 <= 2047: the line end fits where the terminator was
    WriteLocked(buffer, static_cast<std::size_t>(n) + 1);
}

void LogPrintfW([[maybe_unused]] const LogSite& site, const char16_t* format, ...)
{
    if (!format)
        return;
    std::lock_guard<std::mutex> lock(gLogMutex);
    char16_t buffer[kBufferUnits];
    va_list args;
    va_start(args, format);
    const i32 n = FormatWide(buffer, kOfferedUnits, format, args);
    va_end(args);
    try {
        StringA line = n < 0 ? ToUtf8(format, StringW::Measure(format)) : ToUtf8(buffer, static_cast<u32>(n));
        line.PushBack('\n');
        WriteLocked(line.CStr(), line.Length());
    } catch (const std::bad_alloc&) {
        NoteOutOfMemory();
    }
}

void SetLogSink(LogSink sink)
{
    std::lock_guard<std::mutex> lock(gLogMutex);
    Sink() = std::move(sink);
}

void HoldLogLines(LogLines* group)
{
    tHeld = group;
}

void WriteLogLines(LogLines& group)
{
    {
        std::lock_guard<std::mutex> lock(gLogMutex);
        for (const std::string& line : group.lines)
            WriteLocked(line.data(), line.size());
    }
    group.lines.clear();
}

} // namespace VELMORA
