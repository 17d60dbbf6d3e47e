/*
 * Builds failure causes through one factory per kind, all filling the shared fields through Of,
 * and turns them into text: Code and Meaning give the library or errno name and its plain sense,
 * Brief gives one line, and Summary adds the request, path, code and meaning in parentheses.
 * OutcomeRecorder collects one action's outcome. Step must name each step before the failures
 * reported in it. Failed keeps the first failing step and, within that step, its latest failure.
 * FoundGoneAtRelease may then replace the cause, and Finish hands back a copy with the cancel flag
 * set.
 */
#include "link/ActionOutcome.h"

#include <algorithm>
#include <cstring>

namespace vantrel::link {

namespace {
std::string Seconds(unsigned ms)
{
    // Whole seconds read better: 10000 gives "10 s", while 1500 gives "1500 ms" (and 0 gives "0
    // s").
    if (ms % 1000 == 0)
        return std::to_string(ms / 1000) + " s";
    return std::to_string(ms) + " ms";
}

std::string Trimmed(const std::string& text)
{
    const char* blanks = " \r\n\t";
    std::size_t first = text.find_first_not_of(blanks);
    // Text made only of blanks, or empty text, comes back empty instead of reaching substr with
    // npos.
    if (first == std::string::npos)
        return {};
    // For "  ab\n", first is 2 and the last non-blank is 3, so substr(2, 2) gives "ab".
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}
}  // namespace

FailureCause FailureCause::Of(Kind kind, std::string request, std::string path, std::string detail)
{
    FailureCause cause;
    cause.kind = kind;
    cause.request = std::move(request);
    cause.path = std::move(path);
    cause.detail = std::move(detail);
    return cause;
}

FailureCause FailureCause::UsbRequest(std::string request, std::string path, UsbResult usb, unsigned timeoutMs,
                                      std::string detail)
{
    FailureCause cause = Of(Kind::Usb, std::move(request), std::move(path), std::move(detail));
    cause.usb = usb;
    cause.timeoutMs = timeoutMs;
    return cause;
}

FailureCause FailureCause::NoPrinterFound(std::string detail, std::string path)
{
    return Of(Kind::NoPrinter, "device search", std::move(path), std::move(detail));
}

FailureCause FailureCause::NoDataRead(std::string request, std::string path, unsigned timeoutMs, std::string detail)
{
    FailureCause cause = Of(Kind::NoData, std::move(request), std::move(path), std::move(detail));
    cause.timeoutMs = timeoutMs;
    return cause;
}

FailureCause FailureCause::Reply(std::string detail, std::string path)
{
    return Of(Kind::Reply, {}, std::move(path), std::move(detail));
}

FailureCause FailureCause::Cancel()
{
    return Of(Kind::Cancelled, {}, {}, {});
}

FailureCause FailureCause::FileStep(std::string request, std::string path, int fileErrno, std::string detail)
{
    FailureCause cause = Of(Kind::File, std::move(request), std::move(path), std::move(detail));
    cause.fileErrno = fileErrno;
    return cause;
}

std::string FailureCause::Code() const
{
    if (kind == Kind::Usb)
        return UsbResultCode(usb);
    if (kind == Kind::File && fileErrno != 0) {
#if defined(__GLIBC__)
        // strerrorname_np returns null for an errno it has no name for; that case falls through to
        // the numeric form.
        if (const char* name = strerrorname_np(fileErrno))
            return name;
#endif
        return "errno " + std::to_string(fileErrno);
    }
    return {};
}

std::string FailureCause::Meaning() const
{
    if (kind == Kind::Usb)
        return UsbResultName(usb);
    if (kind == Kind::File && fileErrno != 0)
        return std::strerror(fileErrno);
    // For kinds without a code, the meaning is the cause's own detail text.
    return detail;
}

bool FailureCause::PrinterGone() const
{
    return kind == Kind::NoPrinter || (kind == Kind::Usb && usb == UsbErrorNoDevice);
}

bool FailureCause::NoPermission() const
{
    return kind == Kind::Usb && usb == UsbErrorAccess;
}

std::string FailureCause::Brief() const
{
    switch (kind) {
    case Kind::None: return {};
    case Kind::Usb:
        if (usb == UsbErrorTimeout)
            return "the printer did not answer within " + Seconds(timeoutMs);
        if (usb == UsbErrorNoDevice)
            return "the printer is gone (unplugged or switched off)";
        if (usb == UsbErrorAccess)
            return "no permission to open the printer";
        if (usb == UsbErrorBusy)
            return detail.empty() ? "the printer is held by another program" : detail;
        // A USB result without its own wording names the request, for example "the bulk IN
        // transfer failed", or "the USB request failed" when no request was given.
        return "the " + (request.empty() ? std::string("USB request") : request) + " failed";
    case Kind::NoPrinter: return "no printer found";
    case Kind::NoData: return "the printer answered with no data";
    case Kind::Reply: return "the printer's reply broke the protocol";
    case Kind::Cancelled: return "cancelled by the user";
    case Kind::File: return detail.empty() ? "the file step failed" : detail;
    }
    return {};
}

std::string FailureCause::Summary() const
{
    std::string head = Brief();
    std::string code = Code();
    switch (kind) {
    case Kind::None:
    case Kind::Cancelled: return head;
    case Kind::Usb: {
        // The generic head names the request already.
        bool generic = usb != UsbErrorTimeout && usb != UsbErrorNoDevice && usb != UsbErrorAccess && usb != UsbErrorBusy;
        // The four worded results do not name the request in their head, so it goes into the
        // parenthesis with the path, as in "bulk IN transfer on usb:1-1:1.0". The generic head
        // already has the request, so only the path is added. With neither request nor path, the
        // parenthesis holds just "code, meaning".
        std::string where = generic ? path : request + (path.empty() ? "" : " on " + path);
        return head + " (" + (where.empty() ? "" : where + ": ") + code + ", " + Meaning() + ")";
    }
    case Kind::NoPrinter: return detail.empty() ? head : head + " (" + detail + ")";
    case Kind::NoData: return head + " (" + request + (path.empty() ? "" : " on " + path) + ": " + detail + ")";
    case Kind::Reply: return head + " (" + detail + ")";
    case Kind::File:
        // The errno part appears only when fileErrno is nonzero, for example "<detail>: <path>:
        // <meaning> (ENOENT)".
        return head + (path.empty() ? "" : ": " + path) + (fileErrno ? ": " + Meaning() + " (" + code + ")" : "");
    }
    return head;
}

std::string ActionOutcome::TrimmedText() const
{
    return Trimmed(failureText);
}

std::string ActionOutcome::Details() const
{
    std::string text;
    if (Failed()) {
        text = failedStep + " failed.\n" + TrimmedText();
        if (cause.Failed())
            text += "\nCause: " + cause.Summary();
    }
    // A failure outranks a cancel: when both happened, only the failure is reported.
    if (cancelled && !Failed())
        text = "Cancelled by the user.";
    return text;
}

void OutcomeRecorder::Step(const std::string& name)
{
    // The counter lets Failed tell a later failure in the failed step apart from failures in steps
    // that came after it.
    ++stepNumber_;
    step_ = name;
}

void OutcomeRecorder::Failed(const std::string& text, const FailureCause& cause)
{
    // The first step that failed, with the last failure inside it (the one
    // its requests ended with).
    if (!outcome_.Failed() || failedStepNumber_ == stepNumber_) {
        // Failures reported before any Step was named are put down to "The action".
        outcome_.failedStep = step_.empty() ? std::string("The action") : step_;
        outcome_.failureText = text;
        outcome_.cause = cause;
        failedStepNumber_ = stepNumber_;
    } else if (cause.PrinterGone() && !outcome_.cause.PrinterGone()) {
        // A transfer under way when the printer is pulled out ends with an
        // I/O error; a later request finds it gone: that was the cause.
        outcome_.cause = cause;
    }
    // Every report counts, including those that did not change the kept outcome.
    ++failures_;
}

void OutcomeRecorder::FoundGoneAtRelease(const std::string& path)
{
    // Where the search had already lost the printer, the release names it
    // gone: the interface the action held has left the bus.
    if (!outcome_.Failed() || (outcome_.cause.kind == FailureCause::Kind::Usb && outcome_.cause.usb == UsbErrorNoDevice))
        return;
    // The new cause replaces the old one whole, so the old request, timeout and detail are
    // dropped. Only the path is kept, and only when no path is given.
    outcome_.cause = FailureCause::UsbRequest("release", path.empty() ? outcome_.cause.path : path, UsbErrorNoDevice);
}

ActionOutcome OutcomeRecorder::Finish(bool cancelled)
{
    // The kept outcome is copied, not moved, so the recorder still holds it and can be asked for
    // it again.
    ActionOutcome outcome = outcome_;
    outcome.cancelled = cancelled;
    return outcome;
}

}  // namespace vantrel::link
