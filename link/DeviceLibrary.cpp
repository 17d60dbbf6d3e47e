#include "link/DeviceLibrary.h"

#include <cstring>

#include "link/MessageSink.h"
#include "link/PipeTransport.h"
#include "params/ParameterStore.h"

DeviceLibrary::DeviceLibrary(UsbBusFactory factory, MessageSink& messages, ParameterStore& store,
                             Diagnostics diagnostics)
    : factory_(std::move(factory)), messages_(messages), store_(store), diagnostics_(std::move(diagnostics))
{
}

bool DeviceLibrary::LoadDeviceLibrary()
{
    bus_ = factory_ ? factory_() : nullptr;
    if (!bus_) {
        messages_.ShowMessage(LibraryLoadFailedText);
        return false;
    }
    return true;
}

void DeviceLibrary::UnloadDeviceLibrary()
{
    bus_.reset();
}

std::unique_ptr<UsbPrinterPort> DeviceLibrary::DeviceOpen()
{
    std::vector<PrinterInterfaceInfo> interfaces;
    if (!bus_ || bus_->ListPrinterInterfaces(interfaces) != UsbOk)
        return nullptr;
    for (const PrinterInterfaceInfo& candidate : interfaces) {
        std::unique_ptr<UsbPrinterPort> port;
        int opened = bus_->Open(candidate, port);
        if (opened == UsbOk && port)
            return port;
        if (opened == UsbErrorAccess)
            diagnostics_.debuggerOutput(PermissionHint(candidate.path));
    }
    return nullptr;
}

void DeviceLibrary::GetDeviceIoControl(UsbPrinterPort& port, uint8_t (&buffer)[DeviceIdBufferSize])
{
    uint8_t reply[1024] = {};
    int transferred = 0;
    if (port.GetDeviceId(reply, sizeof reply, transferred, controlTimeoutMs) != UsbOk || transferred < 2)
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

int32_t DeviceLibrary::ProbePrinter()
{
    uint8_t deviceId[DeviceIdBufferSize] = {};
    std::unique_ptr<UsbPrinterPort> printer = DeviceOpen();
    if (!printer) {
        messages_.ShowMessage(PrinterNotRespondingText);
        return -1;
    }
    GetDeviceIoControl(*printer, deviceId);
    // Released at once: every later request opens the printer itself and would find it busy.
    printer.reset();
    std::size_t length = strnlen(reinterpret_cast<const char*>(deviceId), DeviceIdBufferSize);
    store_.DeviceId.assign(reinterpret_cast<const char*>(deviceId), length);
    return 0;
}
