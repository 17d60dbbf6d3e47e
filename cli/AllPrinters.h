#pragma once
// --all: one command on every attached printer, one after another, each in
// its own session (probe, start-up read, the command's own action), with one
// outcome each. The exit status is the worst (highest) of the printers'.
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "cli/Invocation.h"

namespace vantrel::cli {

class PrinterSession;

struct PrinterOutcome {
    std::string path;
    std::optional<std::string> serial;  // the printer's serial number, when it gave one
    std::string model;
    int status = 0;       // this printer's exit status
    std::string outcome;  // "ok", "differs", "failed", "file-error" or "no-printer"
    std::string cause;    // why it did not go well; empty when it did
    std::string note;     // text form: one line after the outcome ("saved FILE")
    std::string body;     // text form: what follows that line (a report, a difference)
    nlohmann::ordered_json result;  // JSON form: the command's own result, if any
};

// Runs once the printer has been read: fills `outcome` (note, body, result,
// and outcome/cause unless "ok") and returns this printer's exit status.
// Failures go through `one.Fail`, which the cause is taken from.
using PrinterCommand = std::function<int(const Invocation& one, PrinterSession& printer, PrinterOutcome& outcome)>;

// Text: one line "PATH  SERIAL  MODEL  OUTCOME[: cause or note]" per printer
// followed by its body; failures also on standard error. JSON: an array of
// {path, serial_number, model, outcome, cause, <resultKey>: result}.
int ForEachPrinter(const Invocation& invocation, link::UsbBus& bus, bool json, const std::string& resultKey,
                   const PrinterCommand& command);

}  // namespace vantrel::cli
