/*
 * Routes log output into `lines` from construction to destruction, so a test can check for exact
 * whole lines with Contains.
 */
#pragma once

#include <string>
#include <vector>

#include "foundation/Log.h"

namespace VELMORA {

// Collects every logged line (without its line end) while it lives.
class LogCapture {
public:
    LogCapture()
    {
        // The sink holds `this`, so the object must stay at its address until the destructor
        // replaces the sink.
        SetLogSink([this](const char* text, size_t length) {
            std::string line(text, length);
            if (!line.empty() && line.back() == '\n')
                line.pop_back();
            lines.push_back(line);
        });
    }
    ~LogCapture() { SetLogSink({}); }

    bool Contains(const std::string& line) const
    {
        for (const std::string& l : lines)
            if (l == line)
                return true;
        return false;
    }

    std::vector<std::string> lines;
};

} // namespace VELMORA
