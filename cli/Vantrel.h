#pragma once
// vantrel: the printer's service functions from the command line, built on
// the same core as the window program. RunVantrel is the whole program apart
// from choosing the real USB bus and the process's streams (cli/main.cpp), so
// tests run it in-process against an emulated bus.
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "link/UsbBus.h"

namespace vantrel::cli {

class StopRequest;

enum ExitStatus : int {
    Done = 0,
    PrinterFailed = 1,  // the printer did not answer, or the protocol failed
    BadUsage = 2,       // bad arguments, or a backup file that does not load
    NoPrinter = 3,      // no printer found (or not at the chosen path, or busy), or it went away
    NoPermission = 4,   // a printer is there but may not be opened (the udev rule is missing)
};

struct Environment {
    // The bus, owned by the caller; null when USB cannot be used.
    link::UsbBus* bus;
    std::ostream& out;
    std::ostream& err;
    bool progress = false;  // progress lines on `err` (only when it is a terminal)
    // Asked once SIGINT or SIGTERM asks a watching command to end; null: nothing asks.
    StopRequest* stop = nullptr;
    // From then on SIGINT and SIGTERM set `stop` instead of ending the
    // program; the watching commands call it as they start. Empty: nothing to do.
    std::function<void()> catchStopSignals = {};
};

// `arguments` without the program name.
int RunVantrel(const std::vector<std::string>& arguments, Environment& environment);

}  // namespace vantrel::cli
