#pragma once
// In-process USB bus holding zero or more emulated printers, for fast tests.
// Time-outs complete at once (the clock is simulated).
#include <memory>
#include <vector>

#include "emulator/PrinterEmulator.h"
#include "link/UsbBus.h"

class EmulatedUsbBus : public UsbBus {
public:
    // Printers in enumeration order; the bus does not own them.
    void Attach(PrinterEmulator& printer);
    void DetachAll();

    int ListPrinterInterfaces(std::vector<PrinterInterfaceInfo>& out) override;
    int Open(const PrinterInterfaceInfo& which, std::unique_ptr<UsbPrinterPort>& port) override;

    int OpenCount() const { return opens_; }
    int OpenPortsNow() const { return *openPorts_; }  // handles held at this moment

private:
    std::vector<PrinterEmulator*> printers_;
    int opens_ = 0;
    std::shared_ptr<int> openPorts_ = std::make_shared<int>(0);
};

// A bus that forwards to one owned elsewhere: lets a DeviceLibrary "load" a
// bus whose printers a test keeps hold of.
class BorrowedUsbBus : public UsbBus {
public:
    explicit BorrowedUsbBus(UsbBus& bus) : bus_(bus) {}
    int ListPrinterInterfaces(std::vector<PrinterInterfaceInfo>& out) override
    {
        return bus_.ListPrinterInterfaces(out);
    }
    int Open(const PrinterInterfaceInfo& which, std::unique_ptr<UsbPrinterPort>& port) override
    {
        return bus_.Open(which, port);
    }

private:
    UsbBus& bus_;
};
