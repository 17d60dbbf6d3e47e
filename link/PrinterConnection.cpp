#include "link/PrinterConnection.h"

namespace vantrel::link {

namespace {
// What the transport talks to when the USB library could not be initialised:
// no device set can be had. The programs never get that far (the device
// library does not load), but the transport needs a bus to borrow.
class NoUsbBus final : public UsbBus {
protected:
    UsbResult EnumeratePrinterInterfaces(std::vector<PrinterInterfaceInfo>& out) override
    {
        out.clear();
        return UsbErrorNotSupported;
    }
    UsbResult Claim(const PrinterInterfaceInfo&, std::unique_ptr<UsbPrinterPort>&) override
    {
        return UsbErrorNotSupported;
    }
};

UsbBus* Present(std::unique_ptr<UsbBus>& owned, UsbBus* bus)
{
    if (bus)
        return bus;
    owned = std::make_unique<NoUsbBus>();
    return owned.get();
}
}  // namespace

PrinterConnection::PrinterConnection(std::unique_ptr<UsbBus> bus, MessageSink& messages, ConnectionSettings settings)
    : PrinterConnection(std::move(bus), nullptr, messages, std::move(settings))
{
}

PrinterConnection::PrinterConnection(UsbBus* bus, MessageSink& messages, ConnectionSettings settings)
    : PrinterConnection(nullptr, bus, messages, std::move(settings))
{
}

PrinterConnection::PrinterConnection(std::unique_ptr<UsbBus> owned, UsbBus* bus, MessageSink& messages,
                                     ConnectionSettings settings)
    : settings_(std::move(settings)),
      hasUsb_(owned || bus),
      owned_(std::move(owned)),
      bus_(Present(owned_, owned_ ? owned_.get() : bus)),
      library_(hasUsb_ ? bus_ : nullptr, messages, settings_.diagnostics),
      transport_(*bus_, settings_.diagnostics)
{
    bus_->ChoosePrinter(settings_.printer);
    if (settings_.trace)
        bus_->SetTrace(settings_.trace);
    if (settings_.recording)
        bus_->SetRecording(settings_.recording);
}

PrinterConnection::~PrinterConnection()
{
    // A borrowed bus goes back as it came: no choice, no trace, no recording.
    if (!owned_) {
        bus_->ChoosePrinter(std::nullopt);
        if (settings_.trace)
            bus_->SetTrace({});
        if (settings_.recording)
            bus_->SetRecording(nullptr);
    }
}

void PrinterConnection::ChoosePrinter(std::optional<std::string> path)
{
    settings_.printer = path;
    bus_->ChoosePrinter(std::move(path));
}

}  // namespace vantrel::link
