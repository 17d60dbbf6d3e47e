#pragma once
// One write or one read request on the printer's out or in pipe. Every request
// searches the bus, opens the printer interface, transfers once and closes it:
// no handle survives a request. (Inside a UsbActionScope the bus serves the
// open from the claim it holds for the action, and the search from the last
// one while the bus announces no change, so the bus sees only the transfers.)
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "link/ActionOutcome.h"
#include "link/Diagnostics.h"
#include "link/LinkTimeouts.h"
#include "link/UsbBus.h"

namespace vantrel::link {

// The status texts of a failed request.
inline constexpr const char* CommandWriteFailText = "\r\n === Command Write Fail!!! ===  ";
inline constexpr const char* ReadNotCompleteText = "\r\n === Not complete ERROR(3)!!! ===  ";

inline constexpr const char* UdevRuleFile = "70-vantrel-tool.rules";
// What standard error says when a printer is there but may not be opened.
std::string PermissionHint(const std::string& printerPath);
// Why the interface at `path` did not open with `opened`: for a busy one,
// who holds it, as far as `bus` can tell.
FailureCause OpenFailure(const UsbBus& bus, const std::string& path, UsbResult opened);
// The device search passes over the interface at `path`, which did not open
// with `opened` (held by another program, no permission, ...): its line
// "Invalide Device Handle(GetLastError=...)!!" on the standard output, and
// the permission hint where permission is what it lacks.
void ReportPassedOver(const Diagnostics& diagnostics, const std::string& path, UsbResult opened);

class PipeTransport {
public:
    explicit PipeTransport(UsbBus& bus, Diagnostics diagnostics = Diagnostics::Standard());

    // The first printer interface that opens; its path goes to `path`. On USB
    // the out and in pipes are that interface's bulk endpoints, so this is
    // also the pipe open of every request.
    // `cause`, when given, says why no interface opened.
    std::unique_ptr<UsbPrinterPort> OpenPrinterInterface(std::string& path, FailureCause* cause = nullptr);
    // 1 when the request went through; 0 when not, and then `cause`, when
    // given, receives why (the USB result, the time-out that ran out, ...).
    int32_t WritePipe(const void* bytes, int32_t count, FailureCause* cause = nullptr);
    int32_t ReadPipe(void* buffer, int32_t count, FailureCause* cause = nullptr);

    UsbBus& Bus() const { return bus_; }
    // The printer is known to have been unplugged: every request fails at
    // once with `cause` (nothing is searched or sent) until MarkPresent.
    // Either may be called from any thread.
    void MarkGone(FailureCause cause);
    void MarkPresent();
    // The status text of the last failed request; empty before any failed.
    const std::string& StatusText() const { return statusText_; }
    LinkTimeouts timeouts;

    // A cancelled action still closes the printer's session: while this
    // lives, requests run again, each bounded by the short time-out below.
    // It does nothing when the action was not cancelled.
    class CloseAfterCancel {
    public:
        static constexpr unsigned TimeoutMs = 200;
        explicit CloseAfterCancel(PipeTransport& link);
        ~CloseAfterCancel();
        CloseAfterCancel(const CloseAfterCancel&) = delete;
        CloseAfterCancel& operator=(const CloseAfterCancel&) = delete;

    private:
        PipeTransport& link_;
        LinkTimeouts saved_;
        std::optional<UsbBus::CancelPause> pause_;
    };

private:
    // OpenPrinterInterface: the interface opened into `port`, null when none
    // (and then `why`, which must come in empty, says why).
    const PrinterInterfaceInfo* OpenFirst(std::unique_ptr<UsbPrinterPort>& port, FailureCause& why);
    std::unique_ptr<UsbPrinterPort> OpenPipe(FailureCause& cause);
    FailureCause TransferFailure(UsbResult result, const char* request, unsigned timeoutMs) const;

    UsbBus& bus_;
    std::string statusText_;
    Diagnostics diagnostics_;
    std::string path_;  // the interface the current request opened
    mutable std::mutex goneMutex_;
    std::optional<FailureCause> gone_;  // why every request fails at once
    std::atomic<bool> isGone_{false};   // whether gone_ is set, seen without the lock
};

}  // namespace vantrel::link
