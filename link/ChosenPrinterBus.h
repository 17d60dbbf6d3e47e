#pragma once
// A choice of printer: a bus that shows only the printer interface at one
// path ("usb:1-2:1.0", as the bus lists it), or every interface when no path
// is chosen. Every request made through it (the probe and each pipe request)
// therefore goes to the chosen interface only.
#include <memory>
#include <optional>
#include <string>

#include "link/UsbBus.h"

class ChosenPrinterBus final : public UsbBus {
public:
    ChosenPrinterBus(UsbBus& bus, std::optional<std::string> onlyPath);
    ChosenPrinterBus(std::unique_ptr<UsbBus> bus, std::optional<std::string> onlyPath);

protected:
    UsbResult EnumeratePrinterInterfaces(std::vector<PrinterInterfaceInfo>& out) override;
    UsbResult Claim(const PrinterInterfaceInfo& which, std::unique_ptr<UsbPrinterPort>& port) override;

private:
    std::unique_ptr<UsbBus> owned_;
    UsbBus& bus_;
    std::optional<std::string> onlyPath_;
};
