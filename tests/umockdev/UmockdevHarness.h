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
class FreshLibusbBus : public vantrel::link::UsbBus {
public:
    FreshLibusbBus(vantrel::emulator::umockdev::UmockdevPrinterBed& bed) : bed_(bed) {}

protected:
    vantrel::link::UsbResult EnumeratePrinterInterfaces(std::vector<vantrel::link::PrinterInterfaceInfo>& out) override
    {
        vantrel::link::UsbBus* bus = Current();
        if (!bus) {
            out.clear();
            return vantrel::link::UsbErrorOther;
        }
        return bus->ListPrinterInterfaces(out);
    }
    vantrel::link::UsbResult Claim(const vantrel::link::PrinterInterfaceInfo& which, std::unique_ptr<vantrel::link::UsbPrinterPort>& port) override
    {
        vantrel::link::UsbBus* bus = Current();
        return bus ? ForwardOpen(*bus, which, port) : vantrel::link::UsbErrorOther;
    }
    vantrel::link::UsbResult Peek(const vantrel::link::PrinterInterfaceInfo& which) override
    {
        vantrel::link::UsbBus* bus = Current();
        return bus ? ForwardCheck(*bus, which) : vantrel::link::UsbErrorOther;
    }
    vantrel::link::UsbResult ReadKernelDeviceId(const vantrel::link::PrinterInterfaceInfo& which, std::string& id) override
    {
        vantrel::link::UsbBus* bus = Current();
        return bus ? bus->KernelDeviceId(which, id) : vantrel::link::UsbErrorOther;
    }

private:
    vantrel::link::UsbBus* Current()
    {
        // Another testbed of this process may have come and gone since
        // (SetUp() run twice); point the preload at ours.
        const char* dir = std::getenv("UMOCKDEV_DIR");
        if (!dir || bed_.Root() != dir)
            ::setenv("UMOCKDEV_DIR", bed_.Root().c_str(), 1);
        if (!bus_ || seen_ != bed_.Count()) {
            bus_.reset();
            bus_ = vantrel::link::libusb::CreateLibusbBus();
            seen_ = bed_.Count();
        }
        return bus_.get();
    }

    vantrel::emulator::umockdev::UmockdevPrinterBed& bed_;
    std::unique_ptr<vantrel::link::UsbBus> bus_;
    int seen_ = -1;
};

class UmockdevHarness : public BusHarness {
public:
    explicit UmockdevHarness(vantrel::emulator::umockdev::UmockdevPrinterOptions options = {}) : options_(std::move(options)) {}

    vantrel::emulator::PrinterEmulator& AddPrinter(vantrel::emulator::EmulatorConfig config = {}) override
    {
        // The bidirectional interface as alternate setting 1 is how the bed's
        // descriptors show it when the unidirectional setting comes first.
        vantrel::emulator::umockdev::UmockdevPrinterOptions options = options_;
        if (config.bidirectionalAltSetting == 1)
            options.unidirectionalFirst = true;
        printers.push_back(std::make_unique<vantrel::emulator::PrinterEmulator>(std::move(config)));
        bed.Add(*printers.back(), options);
        return *printers.back();
    }
    vantrel::link::UsbBus& Bus() override { return bus; }
    unsigned TimeoutMs() const override { return 300; }

    // Declaration order matters: the bus (libusb) goes before the testbed,
    // the testbed before the printers it serves.
    std::deque<std::unique_ptr<vantrel::emulator::PrinterEmulator>> printers;
    vantrel::emulator::umockdev::UmockdevPrinterBed bed;
    FreshLibusbBus bus{bed};

private:
    vantrel::emulator::umockdev::UmockdevPrinterOptions options_;
};
