#pragma once
// --all: one command on every attached printer, each in its own session
// (probe, start-up read, the command's own action), with one outcome each.
// The exit status is the worst (highest) of the printers'.
//
// --jobs N serves up to N printers at once, each worker on a view of its own
// of the bus (link/SharedBus.h); the outcomes come out in the order of the
// printers, one after another, and the files are named as one after another
// names them. --watch then serves each printer plugged in later, once per
// serial number in the run, until a stop request: the printers under way
// end as they would, the ones not begun are left.
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "cli/Invocation.h"

namespace vantrel::cli {

class PrinterSession;
class StopRequest;

struct PrinterOutcome {
    std::string path;
    std::optional<std::string> serial;  // the printer's serial number, when it gave one
    // A serial number the command gave the printer: a watch knows it by that
    // one too, once it was served.
    std::optional<std::string> newSerial;
    std::string model;
    std::string fileName;  // its file's name in a folder of backups, as BackupNames gives it
    int status = 0;        // this printer's exit status
    std::string outcome;   // "ok", "differs", "failed", "file-error", "busy", "no-permission", "no-printer" or "skipped"
    std::string cause;     // why it did not go well; empty when it did
    std::string note;      // text form: one line after the outcome ("saved FILE")
    std::string body;      // text form: what follows that line (a report, a difference)
    nlohmann::ordered_json result;  // JSON form: the command's own result, if any
    std::string traced;             // what else its session wrote on standard error (the link's trace)
};

// The outcome of a watch's printer whose serial number was served before in the run.
inline constexpr const char* SkippedOutcome = "skipped";

// Runs once the printer has been read: fills `outcome` (note, body, result,
// and outcome/cause unless "ok") and returns this printer's exit status.
// Failures go through `one.Fail`, which the cause is taken from. Runs on the
// workers' threads with --jobs or --watch.
using PrinterCommand = std::function<int(const Invocation& one, PrinterSession& printer, PrinterOutcome& outcome)>;

// How --all serves the printers.
struct FleetRun {
    unsigned jobs = 1;   // printers served at once (--jobs)
    bool watch = false;  // then each printer plugged in, until `stop` (--watch)
    StopRequest* stop = nullptr;
    // Without --all: only the printer the run chooses (--printer, or the
    // first that opens), served as a fleet's printer; with --json its object alone.
    bool single = false;
    // Each printer's outcome, in the order they are written, as each is.
    std::function<void(const PrinterOutcome&)> served = nullptr;
};

// Text: one line "PATH  SERIAL  MODEL  OUTCOME[: cause or note]" per printer
// followed by its body; failures also on standard error. JSON: an array of
// {path, serial_number, model, outcome, cause, <resultKey>: result}; with
// --watch one such object per line as each printer is done.
int ForEachPrinter(const Invocation& invocation, link::UsbBus& bus, bool json, const std::string& resultKey,
                   const FleetRun& run, const PrinterCommand& command);

}  // namespace vantrel::cli
