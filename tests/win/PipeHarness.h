#pragma once
// Printers served over named pipes to the Windows printer bus, in-process.
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "emulator/win/PipePrinterServer.h"
#include "link/Diagnostics.h"
#include "link/win/WindowsPrinterBus.h"
#include "transport/BusHarness.h"

class PipeHarness : public BusHarness {
public:
    static constexpr int MaxPrinters = 4;

    PipeHarness()
    {
        for (int i = 0; i < MaxPrinters; ++i)
            paths.push_back(vantrel::emulator::win::PipePrinterServer::UniqueDevicePath());
        bus = vantrel::link::win::CreateWindowsPrinterBus(paths);  // lists those that are served
        if (vantrel::link::TraceAskedByEnvironment())
            bus->SetTrace(vantrel::link::StandardErrorTrace());
    }
    ~PipeHarness() override
    {
        servers.clear();  // before the printers they serve
    }

    vantrel::emulator::PrinterEmulator& AddPrinter(vantrel::emulator::EmulatorConfig config = {}) override
    {
        printers.push_back(std::make_unique<vantrel::emulator::PrinterEmulator>(std::move(config)));
        servers.push_back(std::make_unique<vantrel::emulator::win::PipePrinterServer>(*printers.back(), paths[servers.size()]));
        return *printers.back();
    }
    // Faults set on a printer take effect on its pipes before the bus is used.
    vantrel::link::UsbBus& Bus() override
    {
        for (const auto& server : servers)
            server->Sync();
        return *bus;
    }
    // Real time passes over pipes; long enough for Wine on a busy machine.
    unsigned TimeoutMs() const override { return 500; }

    std::vector<std::string> paths;
    std::unique_ptr<vantrel::link::UsbBus> bus;
    std::deque<std::unique_ptr<vantrel::emulator::PrinterEmulator>> printers;
    std::vector<std::unique_ptr<vantrel::emulator::win::PipePrinterServer>> servers;
};
