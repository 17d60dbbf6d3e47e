#pragma once
// Stands in for the maker's device library: brings up the USB library at
// start, probes the printer once for its IEEE 1284 device identification and
// shuts the USB library down at exit.
#include <cstdint>
#include <functional>
#include <memory>

#include "link/Diagnostics.h"
#include "link/UsbBus.h"

struct ParameterStore;
class MessageSink;

using UsbBusFactory = std::function<std::unique_ptr<UsbBus>()>;

inline constexpr const char* LibraryLoadFailedText = "Initialize failed-orbalink.dll";
inline constexpr const char* PrinterNotRespondingText = "Printer not responding!";
inline constexpr uint32_t QueryDeviceIdControlCode = 0x0016000C;
inline constexpr std::size_t DeviceIdBufferSize = 256;

class DeviceLibrary {
public:
    DeviceLibrary(UsbBusFactory factory, MessageSink& messages, ParameterStore& store,
                  Diagnostics diagnostics = Diagnostics::Standard());

    bool LoadDeviceLibrary();
    int32_t ProbePrinter();  // 0 when the printer answered, -1 when not
    void UnloadDeviceLibrary();

    bool IsLoaded() const { return bus_ != nullptr; }
    UsbBus* Bus() const { return bus_.get(); }
    unsigned controlTimeoutMs = 5000;

private:
    // DeviceOpen: the first printer interface that opens answers.
    std::unique_ptr<UsbPrinterPort> DeviceOpen();
    // GetDeviceIoControl(0x0016000C): the identification text, without its
    // 2-byte length prefix, into a zero-filled 256-byte buffer.
    void GetDeviceIoControl(UsbPrinterPort& port, uint8_t (&buffer)[DeviceIdBufferSize]);

    UsbBusFactory factory_;
    MessageSink& messages_;
    ParameterStore& store_;
    Diagnostics diagnostics_;
    std::unique_ptr<UsbBus> bus_;
};
