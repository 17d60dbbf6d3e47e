#include "link/DeviceLibrary.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "link/MessageSink.h"
#include "link/PipeTransport.h"

namespace vantrel::link {

namespace {
// GetDeviceIoControl: the identification text, without its 2-byte length
// prefix, into a zero-filled 256-byte buffer.
void GetDeviceIoControl(UsbPrinterPort& port, unsigned controlMs, uint8_t (&buffer)[DeviceIdBufferSize])
{
    uint8_t reply[1024] = {};
    int transferred = 0;
    if (port.GetDeviceId(reply, sizeof reply, transferred, controlMs) != UsbOk || transferred < 2)
        return;
    // The answer starts with a 2-byte big-endian length that counts itself.
    // Some printers send it little-endian: take the reading that fits.
    std::size_t got = static_cast<std::size_t>(transferred);
    std::size_t bigEndian = (std::size_t(reply[0]) << 8) | reply[1];
    std::size_t littleEndian = (std::size_t(reply[1]) << 8) | reply[0];
    std::size_t announced = bigEndian;
    if (bigEndian < 2 || bigEndian > got)
        announced = (littleEndian >= 2 && littleEndian <= got) ? littleEndian : got;
    std::size_t textLength = announced - 2;
    // The buffer holds at most 255 characters and a terminating zero.
    if (textLength > DeviceIdBufferSize - 1)
        textLength = DeviceIdBufferSize - 1;
    std::memcpy(buffer, reply + 2, textLength);
}
}  // namespace

UsbResult ReadDeviceId(UsbBus& bus, const PrinterInterfaceInfo& which, unsigned controlMs, std::string& deviceId)
{
    if (bus.KernelDeviceId(which, deviceId) == UsbOk)
        return UsbOk;
    deviceId.clear();
    std::unique_ptr<UsbPrinterPort> port;
    UsbResult opened = bus.Open(which, port);
    if (opened != UsbOk || !port)
        return opened == UsbOk ? UsbErrorOther : opened;
    uint8_t buffer[DeviceIdBufferSize] = {};
    GetDeviceIoControl(*port, controlMs, buffer);
    deviceId.assign(reinterpret_cast<const char*>(buffer),
                    strnlen(reinterpret_cast<const char*>(buffer), DeviceIdBufferSize));
    return UsbOk;
}

DeviceLibrary::DeviceLibrary(UsbBus* bus, MessageSink& messages, Diagnostics diagnostics)
    : bus_(bus), messages_(messages), diagnostics_(std::move(diagnostics))
{
}

bool DeviceLibrary::Initialise()
{
    loaded_ = bus_ != nullptr;
    if (!loaded_)
        messages_.ShowMessage(LibraryLoadFailedText);
    return loaded_;
}

void DeviceLibrary::Shutdown()
{
    loaded_ = false;
}

bool DeviceLibrary::DeviceOpen(std::string& deviceId, FailureCause& cause)
{
    cause = FailureCause::NoPrinterFound("the device search found no printer interface");
    std::vector<PrinterInterfaceInfo> interfaces;
    if (!loaded_) {
        cause.detail = "the USB library could not be initialised";
        return false;
    }
    if (UsbResult listed = bus_->ListPrinterInterfaces(interfaces); listed != UsbOk) {
        cause = FailureCause::UsbRequest("device search", {}, listed);
        return false;
    }
    for (const PrinterInterfaceInfo& candidate : interfaces) {
        UsbResult opened = ReadDeviceId(*bus_, candidate, timeouts.controlMs, deviceId);
        if (opened == UsbOk) {
            probed_ = candidate;
            return true;
        }
        // Passed over as the transport's search passes it over: with its line.
        ReportPassedOver(diagnostics_, candidate.path, opened);
        if (!cause.NoPermission())
            cause = OpenFailure(*bus_, candidate.path, opened);
    }
    return false;
}

int32_t DeviceLibrary::ProbePrinter()
{
    return Probe().Complete() ? 0 : -1;
}

ActionOutcome DeviceLibrary::Probe()
{
    std::optional<UsbActionScope> action;
    if (loaded_)
        action.emplace(*bus_);
    deviceId_.clear();
    probed_.reset();
    OutcomeRecorder record;
    record.Step(ProbeStep);
    FailureCause cause;
    std::string deviceId;
    // The claim, where one was made, is released as the action ends here:
    // every later request opens the printer itself and would find it busy.
    bool answered = DeviceOpen(deviceId, cause);
    action.reset();
    if (!answered) {
        record.Failed(PrinterNotRespondingText, cause);
        ActionOutcome outcome = record.Finish(false);
        messages_.ShowMessage(PrinterNotRespondingText, outcome.Details());
        return outcome;
    }
    // The buffer holds at most 255 characters and a terminating zero.
    deviceId_ = deviceId.substr(0, std::min(deviceId.find('\0'), DeviceIdBufferSize - 1));
    return record.Finish(false);
}

}  // namespace vantrel::link
