#pragma once
// What the transport contract tests need from a bus: printers to add, the bus
// itself, and whether time-outs take real time.
#include "emulator/PrinterEmulator.h"
#include "link/UsbBus.h"

class BusHarness {
public:
    virtual ~BusHarness() = default;
    // Adds an emulated printer at the end of the enumeration order. The
    // harness owns it; faults may be set on it before or after.
    virtual vantrel::emulator::PrinterEmulator& AddPrinter(vantrel::emulator::EmulatorConfig config = {}) = 0;
    virtual vantrel::link::UsbBus& Bus() = 0;
    // Time-outs the transport should use with this bus (short for real buses).
    virtual unsigned TimeoutMs() const = 0;
};
