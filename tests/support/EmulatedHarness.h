/*
 * Test bus harness backed by in-process printer emulators: AddPrinter builds one, keeps it and
 * attaches it to the one emulated bus; transfers time out after 100 ms.
 */
#pragma once
#include <deque>
#include <memory>

#include "emulator/EmulatedUsbBus.h"
#include "transport/BusHarness.h"

class EmulatedHarness : public BusHarness {
public:
    vantrel::emulator::PrinterEmulator& AddPrinter(vantrel::emulator::EmulatorConfig config = {}) override
    {
        printers.push_back(std::make_unique<vantrel::emulator::PrinterEmulator>(std::move(config)));
        bus.Attach(*printers.back());
        return *printers.back();
    }
    vantrel::link::UsbBus& Bus() override { return bus; }
    unsigned TimeoutMs() const override { return 100; }

    /* Declared before bus, so the bus is destroyed first; each emulator has its own allocation, so
       references AddPrinter returned stay valid as printers are added. */
    std::deque<std::unique_ptr<vantrel::emulator::PrinterEmulator>> printers;
    vantrel::emulator::EmulatedUsbBus bus;
};
