#pragma once
// What every command receives: the global options, the streams and, for the
// commands that talk to the printer, the bus.
#include <optional>
#include <ostream>
#include <string>

#include "link/Diagnostics.h"
#include "link/UsbBus.h"

namespace vantrel {

struct Invocation {
    std::optional<std::string> printer;  // --printer PATH
    bool trace = false;                  // --trace
    bool progress = false;
    std::ostream& out;
    std::ostream& err;

    void Progress(const std::string& text) const;
    // "vantrel: <text>" on standard error; returns `status`.
    int Fail(int status, const std::string& text) const;
    // The device search's reports go to standard error with --trace, else nowhere:
    // standard output carries only the command's result.
    Diagnostics LinkDiagnostics() const;
};

}  // namespace vantrel
