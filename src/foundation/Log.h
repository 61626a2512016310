#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "foundation/Types.h"

namespace VELMORA {

// Where a message goes. The program only ever logs plain console output
// (kLogConsole); the other fields are carried but not used.
struct LogSite {
    u32 withLocation;
    u32 target; // 1: the console
    const char16_t* file;
    i32 line;
};

inline constexpr LogSite kLogConsole{0, 1, nullptr, 0};

// The most units a formatted line may hold; a longer one is written as its
// raw format string.
inline constexpr u32 kLogLineUnits = 2046;

// printf-style console logging. Each call writes its text and "\n" to
// standard output as one piece and flushes; calls from different threads
// are serialised by one non-recursive lock, so nothing called while logging
// may log. A line needing 2047 units or more, and a format the formatter
// rejects, are written as the raw format string instead. A null format
// writes nothing.
void LogPrintf(const LogSite& site, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The same for a UTF-16 format, with the conversions of FormatWide ("%s"
// takes a const char16_t*). Lengths count UTF-16 units; the text is written
// as UTF-8.
void LogPrintfW(const LogSite& site, const char16_t* format, ...);

// Redirects the finished lines (each with its "\n") away from standard
// output; an empty function restores standard output. The sink runs under
// the log lock: it must not log.
using LogSink = std::function<void(const char* text, std::size_t length)>;
void SetLogSink(LogSink sink);

// Lines held back to be written later as one group, so that work done side
// by side on several threads still reads in a fixed order. While a thread
// holds a group (HoldLogLines), the lines it logs are appended to the group
// instead of being written; WriteLogLines writes them, each as one piece,
// in the order they were logged (into the writing thread's own group when
// it holds one, which must be another), and empties the group.
struct LogLines {
    std::vector<std::string> lines;
};
// Null: this thread writes its lines again.
void HoldLogLines(LogLines* group);
void WriteLogLines(LogLines& group);

} // namespace VELMORA
