#pragma once
#include <functional>
#include <string>

namespace vantrel::link {

// Where the device search reports: the "debugger output" (standard error on
// this platform) and the standard output. Tests swap in their own sinks.
struct Diagnostics {
    std::function<void(const std::string&)> debuggerOutput;
    std::function<void(const std::string&)> standardOutput;

    static Diagnostics Standard();
    // Drops everything: for tests, benchmarks and fuzzers that provoke failures on purpose.
    static Diagnostics Silent();
};

// The USB trace (one line per operation) is asked for with VANTREL_TRACE=1.
bool TraceAskedByEnvironment();
// Writes each trace line to standard error.
std::function<void(const std::string&)> StandardErrorTrace();

}  // namespace vantrel::link
