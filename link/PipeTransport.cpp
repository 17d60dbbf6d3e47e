#include "link/PipeTransport.h"

#include <algorithm>
#include <cstdio>

namespace vantrel::link {

namespace {
// An interface is named in a path buffer of 256 bytes, which must leave room
// for the 7-character pipe suffix and a terminating zero: a longer path is
// passed over as one that cannot be opened.
constexpr std::size_t PathBufferSize = 256;
constexpr std::size_t PipeSuffixLength = 7;
// The search says "no more items" (259) when it has gone through every interface.
constexpr int ErrorNoMoreItems = 259;

std::string Format(const char* format, int value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}
}  // namespace

std::string PermissionHint(const std::string& printerPath)
{
    return "\nNo permission to open the printer " + printerPath + "; install the udev rule " + UdevRuleFile +
           " (cmake --install puts it in /etc/udev/rules.d) and plug the printer in again\n";
}

FailureCause OpenFailure(const UsbBus& bus, const std::string& path, UsbResult opened)
{
    return FailureCause::UsbRequest("open", path, opened, 0, opened == UsbErrorBusy ? bus.Refusal() : std::string());
}

void ReportPassedOver(const Diagnostics& diagnostics, const std::string& path, UsbResult opened)
{
    diagnostics.standardOutput(Format("\r\nInvalide Device Handle(GetLastError=%d)!!", opened));
    if (opened == UsbErrorAccess)
        diagnostics.debuggerOutput(PermissionHint(path));
}

PipeTransport::PipeTransport(UsbBus& bus, Diagnostics diagnostics) : bus_(bus), diagnostics_(std::move(diagnostics))
{
}

std::unique_ptr<UsbPrinterPort> PipeTransport::OpenPrinterInterface(std::string& path, FailureCause* cause)
{
    FailureCause why;
    std::unique_ptr<UsbPrinterPort> port;
    if (const PrinterInterfaceInfo* opened = OpenFirst(port, why))
        path = opened->path;
    if (cause)
        *cause = std::move(why);
    return port;
}

const PrinterInterfaceInfo* PipeTransport::OpenFirst(std::unique_ptr<UsbPrinterPort>& port, FailureCause& why)
{
    std::span<const PrinterInterfaceInfo> interfaces;
    UsbResult listed = bus_.SearchForRequest(interfaces);
    if (listed != UsbOk) {
        diagnostics_.debuggerOutput("\nInvalid Handle wrong GUID");
        why = FailureCause::UsbRequest("device search", {}, listed);
        return nullptr;
    }
    bool tried = false;  // and failed: `why` holds its cause (the no-printer cause is built only when none was)
    for (const PrinterInterfaceInfo& candidate : interfaces) {
        if (candidate.path.size() + PipeSuffixLength + 1 > PathBufferSize)
            continue;  // cannot be named in the path buffer: treated as not usable
        UsbResult opened = bus_.Open(candidate, port);
        if (opened == UsbOk && port)
            return &candidate;
        ReportPassedOver(diagnostics_, candidate.path, opened);
        // The reason the last candidate gave, unless an earlier one lacked permission (what the user can mend).
        if (!tried || !why.NoPermission())
            why = OpenFailure(bus_, candidate.path, opened);
        tried = true;
    }
    if (!tried)
        why = FailureCause::NoPrinterFound("the device search found no printer interface");
    diagnostics_.debuggerOutput(Format("\r\nGetLastError=%d", ErrorNoMoreItems));
    return nullptr;
}

void PipeTransport::MarkGone(FailureCause cause)
{
    std::lock_guard lock(goneMutex_);
    gone_ = std::move(cause);
    isGone_ = true;
}

void PipeTransport::MarkPresent()
{
    std::lock_guard lock(goneMutex_);
    gone_.reset();
    isGone_ = false;
}

std::unique_ptr<UsbPrinterPort> PipeTransport::OpenPipe(FailureCause& cause)
{
    if (bus_.CancelRequested()) {
        // A cancelled action's requests fail at once, as failed requests do.
        cause = FailureCause::Cancel();
        return nullptr;
    }
    if (isGone_) {
        std::lock_guard lock(goneMutex_);
        if (gone_) {
            cause = *gone_;
            return nullptr;
        }
    }
    std::unique_ptr<UsbPrinterPort> port;
    if (const PrinterInterfaceInfo* opened = OpenFirst(port, cause))
        path_.assign(opened->path);  // the same text as last time: nothing allocated
    return port;
}

PipeTransport::CloseAfterCancel::CloseAfterCancel(PipeTransport& link) : link_(link), saved_(link.timeouts)
{
    if (!link.bus_.CancelRequested())
        return;
    link.timeouts.writeMs = std::min(link.timeouts.writeMs, TimeoutMs);
    link.timeouts.readMs = std::min(link.timeouts.readMs, TimeoutMs);
    pause_.emplace(link.bus_);
}

PipeTransport::CloseAfterCancel::~CloseAfterCancel()
{
    link_.timeouts = saved_;
}

FailureCause PipeTransport::TransferFailure(UsbResult result, const char* request, unsigned timeoutMs) const
{
    FailureCause cause = FailureCause::UsbRequest(request, path_, result, timeoutMs);
    if (result == UsbErrorInterrupted && bus_.CancelRequested())
        cause.kind = FailureCause::Kind::Cancelled;
    return cause;
}

int32_t PipeTransport::WritePipe(const void* bytes, int32_t count, FailureCause* cause)
{
    FailureCause why;
    std::unique_ptr<UsbPrinterPort> pipe = OpenPipe(why);
    if (pipe && count >= 0) {
        int transferred = 0;
        UsbResult result = pipe->BulkOut(static_cast<const uint8_t*>(bytes), count, transferred, timeouts.writeMs);
        if (result == UsbOk)
            return 1;
        why = TransferFailure(result, "bulk OUT transfer", timeouts.writeMs);
    } else if (pipe) {
        why = FailureCause::Reply("a request of negative length", path_);
    }
    statusText_ = CommandWriteFailText;
    if (cause)
        *cause = why;
    return 0;
}

int32_t PipeTransport::ReadPipe(void* buffer, int32_t count, FailureCause* cause)
{
    FailureCause why;
    std::unique_ptr<UsbPrinterPort> pipe = OpenPipe(why);
    if (pipe && count > 0) {
        // A read that completes with no data is repeated on the same handle, a bounded number of times.
        int attempt = 0;
        for (; attempt <= timeouts.zeroByteReadLimit; ++attempt) {
            int transferred = 0;
            UsbResult result = pipe->BulkIn(static_cast<uint8_t*>(buffer), count, transferred, timeouts.readMs);
            if (result != UsbOk) {
                why = TransferFailure(result, "bulk IN transfer", timeouts.readMs);
                break;
            }
            if (transferred > 0)
                return 1;
        }
        if (attempt > timeouts.zeroByteReadLimit)
            why = FailureCause::NoDataRead("bulk IN transfer", path_, timeouts.readMs,
                                           std::to_string(attempt) + " reads in a row completed with no data");
    } else if (pipe) {
        why = FailureCause::Reply("a read of no bytes", path_);
    }
    statusText_ = ReadNotCompleteText;
    if (cause)
        *cause = why;
    return 0;
}

}  // namespace vantrel::link
