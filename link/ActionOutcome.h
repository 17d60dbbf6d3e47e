#pragma once
// What became of one printer action (the probe, a read, a send): the step
// that failed, the protocol's own failure text for it, and the cause
// underneath. The action returns it; nobody has to infer it from the store.
#include <string>
#include <vector>

#include "link/UsbBus.h"

namespace vantrel::link {

// Why a request, or a file step, failed.
struct FailureCause {
    enum class Kind {
        None,       // nothing failed
        Usb,        // a USB request ended with `usb` (a time-out: `timeoutMs` ran out)
        NoPrinter,  // the device search found no printer interface that opens
        NoData,     // every read of the request completed with no data
        Reply,      // the printer's reply broke the protocol's bounds (`detail` says how)
        Cancelled,  // the user's Cancel ended the request
        File,       // a file step failed with `fileErrno`
    };
    Kind kind = Kind::None;
    std::string request;   // "bulk IN transfer", "bulk OUT transfer", "open", "device ID request", ...
    std::string path;      // the printer interface or file concerned, when there is one
    UsbResult usb = UsbOk;
    unsigned timeoutMs = 0;  // the time-out of the request
    int fileErrno = 0;
    std::string detail;  // for a busy printer: who holds it, where the bus can tell

    // One factory per kind, each with its own fields named.
    static FailureCause UsbRequest(std::string request, std::string path, UsbResult usb, unsigned timeoutMs = 0,
                                   std::string detail = {});
    static FailureCause NoPrinterFound(std::string detail, std::string path = {});
    static FailureCause NoDataRead(std::string request, std::string path, unsigned timeoutMs, std::string detail);
    static FailureCause Reply(std::string detail, std::string path = {});
    static FailureCause Cancel();
    static FailureCause FileStep(std::string request, std::string path, int fileErrno, std::string detail);

    bool Failed() const { return kind != Kind::None; }
    // "LIBUSB_ERROR_TIMEOUT", "ENOENT", or empty where there is no code.
    std::string Code() const;
    // The code's plain meaning ("operation timed out").
    std::string Meaning() const;
    // One line for people: "the printer did not answer within 10 s (bulk IN
    // transfer on usb:1-1:1.0: LIBUSB_ERROR_TIMEOUT, operation timed out)".
    std::string Summary() const;
    // The same without the parenthesis: "the printer did not answer within 10 s".
    std::string Brief() const;
    // The printer can no longer be reached in this action: nothing more is sent.
    bool PrinterGone() const;
    // No permission to open the printer (the udev rule is missing).
    bool NoPermission() const;
    // Another program, a print job or another machine holds the printer.
    bool PrinterBusy() const { return kind == Kind::Usb && usb == UsbErrorBusy; }

private:
    // What every factory fills in; each adds its kind's own fields.
    static FailureCause Of(Kind kind, std::string request, std::string path, std::string detail);
};

struct ActionOutcome {
    std::string failedStep;   // the first step that failed, as the action's progress names it; empty when none
    std::string failureText;  // that failure's text, exactly as the store received it
    FailureCause cause;       // what lies under it
    bool cancelled = false;   // the user cancelled the action

    bool Failed() const { return !failedStep.empty(); }
    // Every step went through and nothing was cancelled.
    bool Complete() const { return !Failed() && !cancelled; }
    // The failure text without the line breaks and blanks around it.
    std::string TrimmedText() const;
    // The cause for a message box's details: step, text and cause, one a line.
    std::string Details() const;
};

// Builds an action's outcome while it runs: the action names each step; the
// session reports each failure with its text and cause. The first step that
// failed is kept, with the last failure inside it.
class OutcomeRecorder {
public:
    void Step(const std::string& name);
    void Failed(const std::string& text, const FailureCause& cause);
    // How many failures were reported so far.
    int Failures() const { return failures_; }
    // The action's claims were given back and the release found the device
    // gone: a failed action is then named gone, whatever its requests said.
    void FoundGoneAtRelease(const std::string& path);
    bool HasFailed() const { return outcome_.Failed(); }
    const FailureCause& FirstCause() const { return outcome_.cause; }
    ActionOutcome Finish(bool cancelled);

private:
    ActionOutcome outcome_;
    std::string step_;
    int stepNumber_ = 0;
    int failedStepNumber_ = 0;
    int failures_ = 0;
};

}  // namespace vantrel::link
