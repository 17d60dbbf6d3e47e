// The desktop's side of the printer over the real libusb path: the kernel
// printer driver given back when a claim is refused after it was detached,
// and a device search that sees a printer swapped for another at the same
// place.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "link/PipeTransport.h"
#include "maa/WireFormat.h"
#include "store/ParameterStore.h"
#include "umockdev/UmockdevHarness.h"

using vantrel::emulator::EmulatorConfig;
using vantrel::emulator::EmulatorFaults;
using vantrel::emulator::KernelDriverModel;
using vantrel::emulator::PrinterEmulator;
using vantrel::emulator::UsbCounts;
using vantrel::emulator::umockdev::UmockdevPrinterOptions;
using vantrel::link::Diagnostics;
using vantrel::link::FailureCause;
using vantrel::link::PipeTransport;
using vantrel::link::PrinterInterfaceInfo;
using vantrel::link::UsbOk;
using vantrel::store::ParameterStore;

namespace {
int WriteStart(PipeTransport& link, FailureCause* cause = nullptr)
{
    return link.WritePipe(vantrel::maa::StartHeader, 10, cause);
}
}  // namespace

// Over usbfs the driver is detached first and the claim refused after it (no
// permission): the request fails at its open, and the driver is bound again,
// each time, so that printing goes on as before.
TEST(UmockdevHost, AClaimRefusedAfterTheDetachGivesTheKernelDriverBack)
{
    UmockdevHarness harness;
    PrinterEmulator& printer = harness.AddPrinter();
    EmulatorFaults denied;
    denied.accessDenied = true;
    printer.SetFaults(denied);
    ParameterStore store;
    PipeTransport link(harness.Bus(), Diagnostics::Silent());
    link.timeouts.readMs = link.timeouts.writeMs = harness.TimeoutMs();

    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        FailureCause cause;
        EXPECT_EQ(WriteStart(link, &cause), 0);
        EXPECT_EQ(cause.request, "open") << cause.Summary();
        EXPECT_EQ(cause.path, "usb:1-1:1.0");
        const UsbCounts counts = printer.HostDriver().Counts();
        EXPECT_EQ(counts.detaches, attempt);  // taken from the driver before the claim was refused
        EXPECT_EQ(counts.claims, 0);
        EXPECT_EQ(counts.reattaches, attempt);
        EXPECT_EQ(printer.HostDriver().State(), KernelDriverModel::Holder::Kernel);
    }
    EXPECT_TRUE(printer.OutTransfers().empty());

    printer.SetFaults({});
    EXPECT_EQ(WriteStart(link), 1);
    EXPECT_EQ(printer.HostDriver().State(), KernelDriverModel::Holder::Kernel);
}

// The printer at port 1 is unplugged and another one, whose printer interface
// is number 1, takes its port: as many devices as before, and none of the
// earlier search's interfaces may stand for the new one.
TEST(UmockdevHost, APrinterSwappedForAnotherAtTheSamePlaceIsFound)
{
    UmockdevHarness harness;
    PrinterEmulator& first = harness.AddPrinter();
    ParameterStore store;
    PipeTransport link(harness.Bus(), Diagnostics::Silent());
    link.timeouts.readMs = link.timeouts.writeMs = harness.TimeoutMs();
    ASSERT_EQ(WriteStart(link), 1);
    ASSERT_EQ(first.OutTransfers().size(), 1u);

    EmulatorConfig config;
    config.serialNumber = "OTHER-1";
    harness.printers.push_back(std::make_unique<PrinterEmulator>(config));
    PrinterEmulator& second = *harness.printers.back();
    UmockdevPrinterOptions options;
    options.interfaceNumber = 1;
    harness.bed.Replace(0, second, options);
    ASSERT_EQ(harness.bed.Count(), 1);

    // The host learns of the swap through uevents; wait for the new interface, generously bounded.
    std::vector<PrinterInterfaceInfo> interfaces;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (true) {
        ASSERT_EQ(harness.Bus().ListPrinterInterfaces(interfaces), UsbOk);
        if ((interfaces.size() == 1 && interfaces[0].path == "usb:1-1:1.1") ||
            std::chrono::steady_clock::now() > deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(interfaces.size(), 1u);
    EXPECT_EQ(interfaces[0].path, "usb:1-1:1.1");

    EXPECT_EQ(WriteStart(link), 1) << link.StatusText();
    EXPECT_EQ(second.OutTransfers().size(), 1u);
    EXPECT_EQ(first.OutTransfers().size(), 1u);
}
