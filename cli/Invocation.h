#pragma once
// What every command receives: the global options and the streams; and how
// a command ends when something failed.
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "link/ActionOutcome.h"
#include "link/BusyWait.h"
#include "link/PrinterConnection.h"
#include "cli/ProgressLine.h"

namespace vantrel::cli {

// The run's global options: everything a command line sets for the run as a
// whole. Each printer of a fleet runs with a copy of all of them
// (Invocation::ForPrinter), so an option added here reaches every way a
// command runs without being handed on by hand.
struct RunOptions {
    std::optional<std::string> printer;  // --printer PATH
    bool trace = false;                  // --trace
    bool progress = false;               // progress lines on `err` (only when it is a terminal)
    bool json = false;  // --json: every end, a failure too, is one JSON object on `out`
    unsigned waitBusySeconds = 0;  // --wait-busy SECONDS: wait this long for a busy printer
    // --record FILE: the capture every transfer goes into.
    std::shared_ptr<link::UsbCapture> recording = nullptr;
};

struct Invocation : RunOptions {
    std::ostream& out;
    std::ostream& err;
    // Where Fail and Failed note the cause of the failure they report; null: nowhere.
    link::FailureCause* failureSeen = nullptr;
    // The progress line of the printer actions (on a terminal, without
    // --json); empty: none. A fleet gives each printer its own.
    ProgressLineSink progressLine = nullptr;

    // The same run for the printer at `path` of a fleet, writing on `out` and
    // `err` (the fleet's own buffers): every option of the run, the printer
    // chosen, and no progress or JSON of its own (the fleet writes those).
    Invocation ForPrinter(const std::string& path, std::ostream& printerOut, std::ostream& printerErr) const;

    void Progress(const std::string& text) const;
    // "vantrel: <text>" on standard error (with --json also the failure as
    // an object on standard output, `cause` in it: what lies under a failure
    // before any printer action, such as the device search or a file);
    // returns `status`.
    int Fail(int status, const std::string& text, const link::FailureCause& cause = {}) const;
    // A failed action: the step (or `headline`), the protocol's text and the
    // cause, one line each; returns the exit status the cause calls for.
    // `notApplied`: a send's settings that may not have arrived.
    int Failed(const link::ActionOutcome& outcome, const std::string& headline = {},
               const std::vector<std::string>& notApplied = {}) const;
    // How the commands connect to the printer: the chosen printer, the trace
    // and the device search's reports (standard error with --trace, else
    // nowhere: standard output carries only the command's result).
    // `withChoice` false: every printer, whatever --printer says.
    link::ConnectionSettings Connection(bool withChoice = true) const;
    link::Diagnostics LinkDiagnostics() const;
    // How a printer action waits for a busy printer (--wait-busy), saying so
    // on a terminal.
    link::BusyWait BusyWaiting() const;
};

// The exit status for a failure with this cause.
int StatusFor(const link::FailureCause& cause);

}  // namespace vantrel::cli
