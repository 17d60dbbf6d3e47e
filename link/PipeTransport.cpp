#include "link/PipeTransport.h"

#include <algorithm>
#include <cstdio>


namespace {
// The path must leave room for the 7-character pipe suffix and a terminating zero.
constexpr std::size_t PipeSuffixLength = 7;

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

PipeTransport::PipeTransport(UsbBus& bus, std::string& statusText, Diagnostics diagnostics)
    : bus_(bus), statusText_(statusText), diagnostics_(std::move(diagnostics))
{
}

std::unique_ptr<UsbPrinterPort> PipeTransport::OpenPrinterInterface(std::string& path)
{
    std::vector<PrinterInterfaceInfo> interfaces;
    UsbResult listed = bus_.ListPrinterInterfaces(interfaces);
    if (listed != UsbOk) {
        diagnostics_.debuggerOutput("\nInvalid Handle wrong GUID");
        return nullptr;
    }
    for (const PrinterInterfaceInfo& candidate : interfaces) {
        if (candidate.path.size() + PipeSuffixLength + 1 > PathBufferSize)
            continue;  // cannot be named in the path buffer: treated as not usable
        path = candidate.path;
        std::unique_ptr<UsbPrinterPort> port;
        UsbResult opened = bus_.Open(candidate, port);
        if (opened == UsbOk && port)
            return port;
        diagnostics_.standardOutput(Format("\r\nInvalide Device Handle(GetLastError=%d)!!", opened));
        if (opened == UsbErrorAccess)
            diagnostics_.debuggerOutput(PermissionHint(candidate.path));
    }
    diagnostics_.debuggerOutput(Format("\r\nGetLastError=%d", ErrorNoMoreItems));
    return nullptr;
}

std::unique_ptr<UsbPrinterPort> PipeTransport::OpenPipe()
{
    std::string path;
    path.reserve(PathBufferSize);
    return OpenPrinterInterface(path);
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

int32_t PipeTransport::WritePipe(const void* bytes, int32_t count)
{
    // A cancelled action's requests fail at once, as failed requests do.
    std::unique_ptr<UsbPrinterPort> pipe = bus_.CancelRequested() ? nullptr : OpenPipe();
    if (pipe && count >= 0) {
        int transferred = 0;
        UsbResult result = pipe->BulkOut(static_cast<const uint8_t*>(bytes), count, transferred, timeouts.writeMs);
        if (result == UsbOk)
            return 1;
    }
    statusText_ = CommandWriteFailText;
    return 0;
}

int32_t PipeTransport::ReadPipe(void* buffer, int32_t count)
{
    std::unique_ptr<UsbPrinterPort> pipe = bus_.CancelRequested() ? nullptr : OpenPipe();
    if (pipe && count > 0) {
        // A read that completes with no data is repeated on the same handle, a bounded number of times.
        for (int attempt = 0; attempt <= timeouts.zeroByteReadLimit; ++attempt) {
            int transferred = 0;
            UsbResult result = pipe->BulkIn(static_cast<uint8_t*>(buffer), count, transferred, timeouts.readMs);
            if (result != UsbOk)
                break;
            if (transferred > 0)
                return 1;
        }
    }
    statusText_ = ReadNotCompleteText;
    return 0;
}
