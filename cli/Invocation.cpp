/*
 * Builds the shared run context. A failed command reports on standard error and, with --json, as
 * one JSON object on standard output. A FailureCause maps to an exit status, and the run's options
 * become link connection settings, diagnostics and a busy-wait policy. Fail and Failed both store
 * the cause in failureSeen when it is set, and Failed takes its status from StatusFor. ForPrinter
 * copies the options for one fleet member with progress and JSON switched off.
 */
#include "cli/Invocation.h"

#include <nlohmann/json.hpp>

#include "cli/Vantrel.h"

namespace vantrel::cli {

using link::ActionOutcome;
using link::ConnectionSettings;
using link::Diagnostics;
using link::FailureCause;
using link::UsbErrorBusy;
using link::UsbErrorTimeout;
namespace {
using Json = nlohmann::ordered_json;

Json Text(const std::string& text)
{
    // Empty texts become null, so an absent field reads as null rather than "".
    return text.empty() ? Json(nullptr) : Json(text);
}

Json CauseObject(const FailureCause& cause)
{
    // Indexed by the numeric value of cause.kind, so the order of these names follows Kind's
    // values.
    static const char* const kinds[] = {"none", "usb", "no-printer", "no-data", "reply", "cancelled", "file"};
    // No failure gives "cause": null.
    if (!cause.Failed())
        return nullptr;
    Json object;
    object["kind"] = kinds[static_cast<int>(cause.kind)];
    object["code"] = Text(cause.Code());
    object["meaning"] = Text(cause.Meaning());
    object["request"] = Text(cause.request);
    object["path"] = Text(cause.path);
    // A timeout is reported only for USB timeouts, and errno only when it is nonzero.
    object["timeout_ms"] = cause.kind == FailureCause::Kind::Usb && cause.usb == UsbErrorTimeout
                               ? Json(cause.timeoutMs)
                               : Json(nullptr);
    object["errno"] = cause.fileErrno ? Json(cause.fileErrno) : Json(nullptr);
    object["summary"] = cause.Summary();
    return object;
}

void WriteJson(std::ostream& out, int status, const std::string& step, const std::string& text,
               const ActionOutcome& outcome, const std::vector<std::string>& notApplied)
{
    Json object;
    object["ok"] = false;
    object["exit_status"] = status;
    object["step"] = Text(step);
    object["text"] = Text(text);
    object["cause"] = CauseObject(outcome.cause);
    object["cancelled"] = outcome.cancelled;
    object["not_applied"] = notApplied;
    // With the replace handler, invalid UTF-8 in texts is replaced rather than making dump throw.
    out << object.dump(2, ' ', false, Json::error_handler_t::replace) << '\n' << std::flush;
}
}  // namespace

// The checks run in order. Permission comes first, then a gone or busy printer gives NoPrinter,
// then a file cause gives BadUsage, and anything else gives PrinterFailed.
int StatusFor(const FailureCause& cause)
{
    if (cause.NoPermission())
        return NoPermission;
    if (cause.PrinterGone() || (cause.kind == FailureCause::Kind::Usb && cause.usb == UsbErrorBusy))
        return NoPrinter;
    if (cause.kind == FailureCause::Kind::File)
        return BadUsage;
    return PrinterFailed;
}

Invocation Invocation::ForPrinter(const std::string& path, std::ostream& printerOut, std::ostream& printerErr) const
{
    // Copying the RunOptions part carries every global option. failureSeen and progressLine keep
    // their defaults, so the fleet member reports neither of them.
    Invocation one{static_cast<const RunOptions&>(*this), printerOut, printerErr};
    one.printer = path;
    one.progress = false;
    one.json = false;
    return one;
}

void Invocation::Progress(const std::string& text) const
{
    if (!progress)
        return;
    // An active progress line is handed an empty text before the message line is written.
    if (progressLine)
        progressLine({});
    err << text << '\n' << std::flush;
}

link::BusyWait Invocation::BusyWaiting() const
{
    link::BusyWait wait;
    wait.limit = std::chrono::seconds(waitBusySeconds);
    wait.waiting = [this](const FailureCause& cause, link::BusyWait::Duration waited) {
        // Every five seconds of waiting, one line.
        const long seconds = static_cast<long>(waited.count() / 1000);
        // A line prints only in the first second of each five-second window. For example, waited
        // 10400 prints "10 s", while 12000 prints nothing.
        if (waited.count() % 5000 < 1000)
            Progress("vantrel: " + cause.Brief() + "; waiting (" + std::to_string(seconds) + " s of " +
                     std::to_string(waitBusySeconds) + " s)");
    };
    return wait;
}

int Invocation::Fail(int status, const std::string& text, const FailureCause& cause) const
{
    // The message always goes to err, with or without --json.
    err << "vantrel: " << text << '\n' << std::flush;
    if (failureSeen)
        *failureSeen = cause;
    if (json) {
        ActionOutcome before;  // no step ran
        before.cause = cause;
        // An empty step becomes "step": null in the object.
        WriteJson(out, status, {}, text, before, {});
    }
    return status;
}

int Invocation::Failed(const ActionOutcome& outcome, const std::string& headline,
                       const std::vector<std::string>& notApplied) const
{
    int status = StatusFor(outcome.cause);
    if (failureSeen)
        *failureSeen = outcome.cause;
    // When the cause failed but the action itself did not, the step is named "The action".
    const std::string step = outcome.Failed() ? outcome.failedStep : std::string("The action");
    err << "vantrel: " << (headline.empty() ? step + " failed" : headline) << '\n';
    if (outcome.Failed())
        err << "  text:  " << outcome.TrimmedText() << '\n';
    if (outcome.cause.Failed())
        err << "  cause: " << outcome.cause.Summary() << '\n';
    err << std::flush;
    if (json)
        WriteJson(out, status, step, outcome.TrimmedText(), outcome, notApplied);
    return status;
}

ConnectionSettings Invocation::Connection(bool withChoice) const
{
    ConnectionSettings settings;
    // With withChoice false, settings.printer stays unset, whatever --printer says.
    if (withChoice)
        settings.printer = printer;
    settings.diagnostics = LinkDiagnostics();
    settings.recording = recording;
    if (trace) {
        std::ostream* stream = &err;
        // The lambda keeps a pointer to err, so it must not outlive the stream this Invocation
        // refers to.
        settings.trace = [stream](const std::string& line) { *stream << line << '\n' << std::flush; };
    }
    return settings;
}

Diagnostics Invocation::LinkDiagnostics() const
{
    if (!trace)
        return Diagnostics::Silent();
    std::ostream* stream = &err;
    auto toErr = [stream](const std::string& text) { *stream << text << std::flush; };
    // Both diagnostic channels write to err and flush after each text.
    return Diagnostics{toErr, toErr};
}

}  // namespace vantrel::cli
