/*
 * Supplies the output sinks and the switch for the USB trace.
 */
#include "link/Diagnostics.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vantrel::link {

Diagnostics Diagnostics::Standard()
{
    Diagnostics d;
    d.debuggerOutput = [](const std::string& text) {
        // Each text is written unchanged and flushed at once, so it shows up even if the program
        // ends abruptly.
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
    };
    d.standardOutput = [](const std::string& text) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    };
    return d;
}

bool TraceAskedByEnvironment()
{
    const char* value = std::getenv("VANTREL_TRACE");
    // An unset variable, an empty one or "0" leaves tracing off; any other value, such as "1" or
    // "yes", turns it on.
    return value && *value && std::strcmp(value, "0") != 0;
}

std::function<void(const std::string&)> StandardErrorTrace()
{
    return [](const std::string& line) {
        // Each trace line gets its own newline; the sinks of Standard add none.
        std::fprintf(stderr, "%s\n", line.c_str());
        std::fflush(stderr);
    };
}

Diagnostics Diagnostics::Silent()
{
    Diagnostics d;
    // Both sinks are set to do nothing rather than left empty, since calling an empty
    // std::function throws.
    d.debuggerOutput = d.standardOutput = [](const std::string&) {};
    return d;
}

}  // namespace vantrel::link
