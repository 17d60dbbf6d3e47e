// The real libusb path beside the rest of the host, as sysfs shows it: an
// IPP-over-USB interface in front of the printer interface, a device
// exported over USB/IP (its driver link names usbip-host; the kernel would
// let a claim through), and the kernel printer driver's copy of the device ID.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "link/DeviceLibrary.h"
#include "link/MessageSink.h"
#include "link/PipeTransport.h"
#include "maa/MaaSession.h"
#include "params/InformationQueries.h"
#include "store/ParameterStore.h"
#include "umockdev/UmockdevHarness.h"

using vantrel::emulator::EmulatorConfig;
using vantrel::emulator::PrinterEmulator;
using vantrel::emulator::umockdev::UmockdevPrinterOptions;
using vantrel::link::Diagnostics;

namespace {
struct Silent : vantrel::link::MessageSink {
    void ShowMessage(const std::string&) override {}
};

struct Actions {
    explicit Actions(UmockdevHarness& harness)
        : link(harness.Bus(), Diagnostics::Silent()),
          session(link),
          queries(session, store),
          library(&harness.Bus(), messages, Diagnostics::Silent())
    {
        link.timeouts.readMs = link.timeouts.writeMs = harness.TimeoutMs();
        library.Initialise();
    }
    vantrel::store::ParameterStore store;
    Silent messages;
    vantrel::link::PipeTransport link;
    vantrel::maa::MaaSession session;
    vantrel::params::InformationQueries queries;
    vantrel::link::DeviceLibrary library;
};
}  // namespace

// The IPP-over-USB interface comes first and nothing holds it: still the
// protocol goes to the printer interface alone, and the search lists only it.
TEST(UmockdevSharing, AnIppOverUsbInterfaceIsNeverUsed)
{
    UmockdevPrinterOptions options;
    options.interfaceNumber = 1;
    options.ippOverUsbBelow = true;
    UmockdevHarness harness(options);
    PrinterEmulator& printer = harness.AddPrinter();
    printer.HostDriver().SetKeepsDeviceId(false);  // the probe claims too
    std::vector<std::string> claims;
    harness.Bus().SetTrace([&claims](const std::string& line) {
        if (line.rfind("usb: claim ", 0) == 0)
            claims.push_back(line);
    });
    Actions run(harness);
    ASSERT_EQ(run.library.ProbePrinter(), 0);
    EXPECT_TRUE(run.queries.ReadAtStartup().Complete()) << run.session.StatusText();
    harness.Bus().SetTrace({});
    ASSERT_EQ(claims.size(), 2u);
    for (const std::string& line : claims)
        EXPECT_EQ(line.rfind("usb: claim usb:1-1:1.1 ", 0), 0u) << line;
    std::vector<vantrel::link::PrinterInterfaceInfo> found;
    ASSERT_EQ(harness.Bus().ListEveryPrinterInterface(found), vantrel::link::UsbOk);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].path, "usb:1-1:1.1");
}

// Exported over USB/IP: usbfs would grant a claim, the program never asks
// for one. With a second printer the search passes on to it.
TEST(UmockdevSharing, AnExportedDeviceIsNeverClaimed)
{
    UmockdevHarness harness;
    PrinterEmulator& exported = harness.AddPrinter();
    exported.HostDriver().Export();
    Actions alone(harness);
    EXPECT_NE(alone.library.ProbePrinter(), 0);
    vantrel::link::ActionOutcome read = alone.queries.ReadAtStartup();
    EXPECT_TRUE(read.cause.PrinterBusy()) << read.cause.Summary();
    EXPECT_EQ(read.cause.Brief(), vantrel::link::ExportedText);

    PrinterEmulator& local = harness.AddPrinter();
    Actions beside(harness);
    EXPECT_EQ(beside.library.ProbePrinter(), 0);
    EXPECT_TRUE(beside.queries.ReadAtStartup().Complete()) << beside.session.StatusText();
    EXPECT_EQ(exported.HostDriver().Counts().claims, 0);
    EXPECT_TRUE(exported.Requests().empty());
    EXPECT_EQ(local.HostDriver().Counts().claims, 1);

    std::vector<vantrel::link::PrinterInterfaceInfo> found;
    ASSERT_EQ(harness.Bus().ListEveryPrinterInterface(found), vantrel::link::UsbOk);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].sharing, vantrel::link::InterfaceSharing::Exported);
    EXPECT_EQ(found[1].sharing, vantrel::link::InterfaceSharing::Local);
}

// A job prints through the kernel driver: it holds /dev/usb/lp0 open, as a
// process that /proc does not show (another user's), and the driver refuses
// every other open as busy. The search's check says busy, a read fails as
// busy, and the driver is never detached (that would cut the job); the job
// done, the next read goes through.
TEST(UmockdevSharing, AJobOnTheKernelDriverIsNeverCut)
{
    UmockdevHarness harness;
    PrinterEmulator& printer = harness.AddPrinter();
    ASSERT_TRUE(printer.HostDriver().OpenDeviceFile("cat (process 4242)"));
    Actions run(harness);
    EXPECT_EQ(run.library.ProbePrinter(), 0);  // from the driver's copy of the device ID
    std::vector<vantrel::link::PrinterInterfaceInfo> found;
    ASSERT_EQ(harness.Bus().ListEveryPrinterInterface(found), vantrel::link::UsbOk);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(harness.Bus().Check(found[0]), vantrel::link::UsbErrorBusy);
    vantrel::link::ActionOutcome read = run.queries.ReadAtStartup();
    EXPECT_TRUE(read.cause.PrinterBusy()) << read.cause.Summary();
    EXPECT_EQ(read.cause.Brief(), vantrel::link::PrintingJobText);
    vantrel::emulator::UsbCounts counts = printer.HostDriver().Counts();
    EXPECT_EQ(counts.jobsCut, 0);
    EXPECT_EQ(counts.detaches, 0);
    EXPECT_EQ(counts.claims, 0);
    EXPECT_TRUE(printer.OutTransfers().empty());

    printer.HostDriver().CloseDeviceFile();
    EXPECT_TRUE(run.queries.ReadAtStartup().Complete()) << run.session.StatusText();
    counts = printer.HostDriver().Counts();
    EXPECT_EQ(counts.detaches, 1);
    EXPECT_EQ(counts.reattaches, 1);
    EXPECT_EQ(counts.jobsCut, 0);
}
