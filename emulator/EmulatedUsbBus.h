#pragma once
// In-process USB bus holding zero or more emulated printers, for fast tests.
// Time-outs complete at once (the clock is simulated). It treats the kernel
// printer driver as libusb with auto-detach does: a claim detaches it, a
// release gives the interface back to it.
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "emulator/PrinterEmulator.h"
#include "link/UsbBus.h"

namespace vantrel::emulator {

class EmulatedUsbBus final : public link::UsbBus {
public:
    EmulatedUsbBus();
    ~EmulatedUsbBus() override;
    EmulatedUsbBus(const EmulatedUsbBus&) = delete;
    EmulatedUsbBus& operator=(const EmulatedUsbBus&) = delete;

    // Printers in enumeration order; the bus does not own them. A watcher
    // learns of each change at once.
    void Attach(PrinterEmulator& printer);
    void DetachAll();
    // Unplugs an attached printer (its path stays its own), and plugs it in
    // again as a new device at the same path, or attaches it when it never
    // was. These and Attach may run beside a watcher's thread.
    void Unplug(PrinterEmulator& printer);
    void PlugIn(PrinterEmulator& printer);

    // Arrivals and departures as they happen.
    std::unique_ptr<link::BusChangeSource> WatchChanges() override;
    std::optional<uint64_t> ChangeCount() const override;
    struct Changes;

    // Each bulk transfer takes this long, as a round trip over a real bus does
    // (zero by default: the clock is simulated).
    void SetTransferDelay(std::chrono::microseconds delay) { delay_ = delay; }

    int OpenCount() const { return opens_; }
    int OpenPortsNow() const { return *openPorts_; }  // claims held at this moment

protected:
    link::UsbResult EnumeratePrinterInterfaces(std::vector<link::PrinterInterfaceInfo>& out) override;
    link::UsbResult Claim(const link::PrinterInterfaceInfo& which, std::unique_ptr<link::UsbPrinterPort>& port) override;
    link::UsbResult Peek(const link::PrinterInterfaceInfo& which) override;
    link::UsbResult ReadKernelDeviceId(const link::PrinterInterfaceInfo& which, std::string& id) override;

private:
    // The printer at `which`, as it is now; null when gone or never there.
    PrinterEmulator* Find(const link::PrinterInterfaceInfo& which, link::UsbResult& result);
    // Refuses the claim while a job holds the kernel driver's device file.
    bool RefusedForJob(PrinterEmulator& printer);

    void Changed();

    mutable std::mutex printersMutex_;  // over printers_: a watcher reads it on its thread
    std::vector<PrinterEmulator*> printers_;
    std::shared_ptr<Changes> changes_;
    int opens_ = 0;
    std::chrono::microseconds delay_{0};
    std::shared_ptr<int> openPorts_ = std::make_shared<int>(0);
};

}  // namespace vantrel::emulator
