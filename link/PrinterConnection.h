#pragma once
// The program's connection to the printer: the USB bus (any implementation
// of UsbBus, handed in), the device library and the pipe transport that
// borrow it, the USB trace, the recording and the printer choice. The window
// program and vantrel build it the same way, so the same action reaches the
// bus, and traces and records, the same way from both.
#include <memory>
#include <optional>
#include <string>

#include "link/DeviceLibrary.h"
#include "link/Diagnostics.h"
#include "link/PipeTransport.h"
#include "link/UsbCapture.h"
#include "link/UsbBus.h"

namespace vantrel::link {

class MessageSink;

struct ConnectionSettings {
    // Only the printer interface at this path ("usb:1-2:1.0"); none: the
    // first printer that opens.
    std::optional<std::string> printer;
    // One line per USB operation; empty: no trace.
    UsbTraceSink trace;
    // Where the device search reports.
    Diagnostics diagnostics = Diagnostics::Standard();
    // Where every USB transfer is recorded (--record FILE); null: nowhere.
    std::shared_ptr<UsbCapture> recording = nullptr;
};

class PrinterConnection {
public:
    // Owns `bus`; null when the USB library could not be initialised (the
    // device library then fails to load).
    PrinterConnection(std::unique_ptr<UsbBus> bus, MessageSink& messages, ConnectionSettings settings);
    // Borrows `bus`, which outlives the connection (may be null as above).
    PrinterConnection(UsbBus* bus, MessageSink& messages, ConnectionSettings settings);
    ~PrinterConnection();
    PrinterConnection(const PrinterConnection&) = delete;
    PrinterConnection& operator=(const PrinterConnection&) = delete;

    UsbBus& Bus() { return *bus_; }
    DeviceLibrary& Library() { return library_; }
    PipeTransport& Transport() { return transport_; }
    const ConnectionSettings& Settings() const { return settings_; }
    // Changes the printer choice for every later search.
    void ChoosePrinter(std::optional<std::string> path);

private:
    PrinterConnection(std::unique_ptr<UsbBus> owned, UsbBus* bus, MessageSink& messages, ConnectionSettings settings);

    ConnectionSettings settings_;
    bool hasUsb_;  // false: the USB library could not be initialised
    std::unique_ptr<UsbBus> owned_;
    UsbBus* bus_;  // never null: a bus without printers stands in for a missing one
    DeviceLibrary library_;
    PipeTransport transport_;
};

}  // namespace vantrel::link
