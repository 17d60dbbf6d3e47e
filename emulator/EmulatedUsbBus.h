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
