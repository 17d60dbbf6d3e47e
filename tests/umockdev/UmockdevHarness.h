#pragma once
// BusHarness over a umockdev testbed and the real libusb path (LibusbBus).
// The test process runs with libumockdev-preload.so.0 preloaded (see
// UmockdevMain.cpp); the testbed and its ioctl handler live in this process.
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>

#include "emulator/umockdev/UmockdevPrinter.h"
#include "link/libusb/LibusbBus.h"
#include "transport/BusHarness.h"

// libusb reads the device list once, at libusb_init, and learns of later
// devices only through uevents. This bus makes its libusb context at first
// use and makes a new one when printers were added since, so a test may add
// printers at any time before or between requests.
class FreshLibusbBus : public UsbBus {
public:
    FreshLibusbBus(UmockdevPrinterBed& bed) : bed_(bed) {}

protected:
    UsbResult EnumeratePrinterInterfaces(std::vector<PrinterInterfaceInfo>& out) override
    {
        UsbBus* bus = Current();
        if (!bus) {
            out.clear();
            return UsbErrorOther;
        }
        return bus->ListPrinterInterfaces(out);
    }
    UsbResult Claim(const PrinterInterfaceInfo& which, std::unique_ptr<UsbPrinterPort>& port) override
    {
        UsbBus* bus = Current();
        return bus ? bus->Open(which, port) : UsbErrorOther;
    }

private:
    UsbBus* Current()
    {
        // Another testbed of this process may have come and gone since
        // (SetUp() run twice); point the preload at ours.
        const char* dir = std::getenv("UMOCKDEV_DIR");
        if (!dir || bed_.Root() != dir)
            ::setenv("UMOCKDEV_DIR", bed_.Root().c_str(), 1);
        if (!bus_ || seen_ != bed_.Count()) {
            bus_.reset();
            bus_ = CreateLibusbBus();
            seen_ = bed_.Count();
        }
        return bus_.get();
    }

    UmockdevPrinterBed& bed_;
    std::unique_ptr<UsbBus> bus_;
    int seen_ = -1;
};

class UmockdevHarness : public BusHarness {
public:
    explicit UmockdevHarness(UmockdevPrinterOptions options = {}) : options_(std::move(options)) {}

    PrinterEmulator& AddPrinter(EmulatorConfig config = {}) override
    {
        // The bidirectional interface as alternate setting 1 is how the bed's
        // descriptors show it when the unidirectional setting comes first.
        UmockdevPrinterOptions options = options_;
        if (config.bidirectionalAltSetting == 1)
            options.unidirectionalFirst = true;
        printers.push_back(std::make_unique<PrinterEmulator>(std::move(config)));
        bed.Add(*printers.back(), options);
        return *printers.back();
    }
    UsbBus& Bus() override { return bus; }
    unsigned TimeoutMs() const override { return 300; }

    // Declaration order matters: the bus (libusb) goes before the testbed,
    // the testbed before the printers it serves.
    std::deque<std::unique_ptr<PrinterEmulator>> printers;
    UmockdevPrinterBed bed;
    FreshLibusbBus bus{bed};

private:
    UmockdevPrinterOptions options_;
};
