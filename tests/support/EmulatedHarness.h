#pragma once
#include <deque>
#include <memory>

#include "emulator/EmulatedUsbBus.h"
#include "transport/BusHarness.h"

class EmulatedHarness : public BusHarness {
public:
    PrinterEmulator& AddPrinter(EmulatorConfig config = {}) override
    {
        printers.push_back(std::make_unique<PrinterEmulator>(std::move(config)));
        bus.Attach(*printers.back());
        return *printers.back();
    }
    UsbBus& Bus() override { return bus; }
    unsigned TimeoutMs() const override { return 100; }

    std::deque<std::unique_ptr<PrinterEmulator>> printers;
    EmulatedUsbBus bus;
};
