#include <sstream>

#include "support/EmulatedHarness.h"
#include "transport/TransportContract.h"

using vantrel::emulator::EmulatorFaults;
using vantrel::emulator::PrinterEmulator;
using vantrel::link::Bytes;
using vantrel::link::Diagnostics;
using vantrel::link::PermissionHint;
using vantrel::link::PipeTransport;
using vantrel::link::PrinterInterfaceInfo;
using vantrel::link::UsbActionScope;
using vantrel::link::UsbBus;
using vantrel::link::UsbPrinterPort;
using vantrel::link::UsbResult;
using vantrel::store::ParameterStore;

INSTANTIATE_TEST_SUITE_P(EmulatedBus, TransportContract,
                         ::testing::Values(HarnessFactory([] { return std::make_unique<EmulatedHarness>(); })),
                         [](const ::testing::TestParamInfo<HarnessFactory>&) { return std::string("inprocess"); });

TEST(EmulatedBusTransport, NoHandleOutlivesARequest)
{
    EmulatedHarness harness;
    harness.AddPrinter();
    ParameterStore store;
    PipeTransport link(harness.Bus());
    ASSERT_EQ(link.WritePipe(vantrel::maa::StartHeader, 10), 1);
    uint8_t ack[8];
    ASSERT_EQ(link.ReadPipe(ack, 8), 1);
    EXPECT_EQ(harness.bus.OpenCount(), 2);
    EXPECT_EQ(harness.bus.OpenPortsNow(), 0);
}

#include "transport/ActionContract.h"

INSTANTIATE_TEST_SUITE_P(EmulatedBus, ActionContract,
                         ::testing::Values(ActionHarnessFactory([] { return std::make_unique<EmulatedHarness>(); })),
                         [](const ::testing::TestParamInfo<ActionHarnessFactory>&) { return std::string("inprocess"); });

TEST(EmulatedBusTransport, TraceShowsEveryOperationOfAnAction)
{
    EmulatedHarness harness;
    harness.AddPrinter();
    std::vector<std::string> lines;
    harness.bus.SetTrace([&lines](const std::string& line) { lines.push_back(line); });
    ParameterStore store;
    PipeTransport link(harness.Bus());
    {
        UsbActionScope action(harness.bus);
        ASSERT_EQ(link.WritePipe(vantrel::maa::StartHeader, 10), 1);
        uint8_t ack[8];
        ASSERT_EQ(link.ReadPipe(ack, 8), 1);
    }
    const char* expected[] = {
        "usb: list - asked 0 got 1 LIBUSB_SUCCESS",
        "usb: claim usb:1-1:1.0 asked 0 got 0 LIBUSB_SUCCESS",
        "usb: bulk-out usb:1-1:1.0 asked 10 got 10 LIBUSB_SUCCESS",
        "usb: list-kept - asked 0 got 1 LIBUSB_SUCCESS",
        "usb: open-held usb:1-1:1.0 asked 0 got 0 LIBUSB_SUCCESS",
        "usb: bulk-in usb:1-1:1.0 asked 8 got 8 LIBUSB_SUCCESS",
        "usb: release usb:1-1:1.0 asked 0 got 0 LIBUSB_SUCCESS",
    };
    ASSERT_EQ(lines.size(), std::size(expected));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].rfind(expected[i], 0), 0u) << lines[i];
        EXPECT_NE(lines[i].find(" ms"), std::string::npos) << lines[i];
    }
    // Off again: nothing more is written.
    harness.bus.SetTrace({});
    ASSERT_EQ(link.WritePipe(vantrel::maa::StopTail, 9), 1);
    EXPECT_EQ(lines.size(), std::size(expected));
}

// A read's line gives the bytes asked for and the bytes received, each in
// its place: an 8-byte acknowledgement read into 64 bytes.
TEST(EmulatedBusTransport, TheReadLineGivesTheBytesAskedForAndTheBytesReceived)
{
    EmulatedHarness harness;
    harness.AddPrinter();
    ParameterStore store;
    PipeTransport link(harness.Bus());
    ASSERT_EQ(link.WritePipe(vantrel::maa::StartHeader, 10), 1);
    std::vector<std::string> lines;
    harness.bus.SetTrace([&lines](const std::string& line) {
        if (line.rfind("usb: bulk-in ", 0) == 0)
            lines.push_back(line);
    });
    uint8_t buffer[64];
    ASSERT_EQ(link.ReadPipe(buffer, 64), 1);
    harness.bus.SetTrace({});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("usb: bulk-in usb:1-1:1.0 asked 64 got 8 LIBUSB_SUCCESS ", 0), 0u) << lines[0];
}

namespace {
// The bus with every open attempt noted in the same log as the diagnostics.
class LoggingBus : public UsbBus {
public:
    LoggingBus(UsbBus& bus, std::vector<std::string>& log) : bus_(bus), log_(log) {}

protected:
    UsbResult EnumeratePrinterInterfaces(std::vector<PrinterInterfaceInfo>& out) override
    {
        return bus_.ListPrinterInterfaces(out);
    }
    UsbResult Claim(const PrinterInterfaceInfo& which, std::unique_ptr<UsbPrinterPort>& port) override
    {
        UsbResult result = bus_.Open(which, port);
        log_.push_back("open " + which.path + " -> " + std::to_string(result));
        return result;
    }

private:
    UsbBus& bus_;
    std::vector<std::string>& log_;
};
}  // namespace

// A printer whose interface may not be opened (no udev rule): the request says
// so on the standard output as for any failed open, adds the permission hint
// naming the udev rule on standard error, and goes on to the next interface.
TEST(EmulatedBusTransport, AccessDeniedShowsTheLineAndTheHintThenTriesTheNextInterface)
{
    EmulatedHarness harness;
    PrinterEmulator& denied = harness.AddPrinter();
    EmulatorFaults faults;
    faults.accessDenied = true;
    denied.SetFaults(faults);
    PrinterEmulator& open = harness.AddPrinter();

    std::vector<std::string> log;
    LoggingBus bus(harness.Bus(), log);
    Diagnostics diagnostics;
    diagnostics.standardOutput = [&log](const std::string& text) { log.push_back("stdout " + text); };
    diagnostics.debuggerOutput = [&log](const std::string& text) { log.push_back("stderr " + text); };
    ParameterStore store;
    PipeTransport link(bus, diagnostics);

    ASSERT_EQ(link.WritePipe(vantrel::maa::StartHeader, 10), 1);
    const std::vector<std::string> expected{
        "open usb:1-1:1.0 -> -3",
        "stdout \r\nInvalide Device Handle(GetLastError=-3)!!",
        "stderr " + PermissionHint("usb:1-1:1.0"),
        "open usb:1-2:1.0 -> 0",
    };
    EXPECT_EQ(log, expected);
    EXPECT_NE(PermissionHint("usb:1-1:1.0").find("70-vantrel-tool.rules"), std::string::npos);
    EXPECT_TRUE(denied.OutTransfers().empty());
    ASSERT_EQ(open.OutTransfers().size(), 1u);
    EXPECT_EQ(open.OutTransfers()[0], Bytes(vantrel::maa::StartHeader, vantrel::maa::StartHeader + 10));
    EXPECT_EQ(link.StatusText(), "");
}

// Within an action a request's search is the last one as long as the bus
// announces no change: a printer plugged in mid-action is searched for and,
// first in the order, takes the next request; a failed request makes the next
// one search again; an interface that cannot be opened is tried, and named on
// the standard output, by every request.
TEST(EmulatedBusTransport, AnActionKeepsItsSearchUntilTheBusChangesOrARequestFails)
{
    EmulatedHarness harness;
    PrinterEmulator& first = harness.AddPrinter();
    PrinterEmulator& busy = harness.AddPrinter();
    PrinterEmulator& third = harness.AddPrinter();
    EmulatorFaults refuses;
    refuses.busy = true;
    busy.SetFaults(refuses);
    harness.bus.Unplug(first);
    std::vector<std::string> operations;  // "list", "list-kept", "claim", ... each with its interface
    harness.bus.SetTrace([&operations](const std::string& line) {
        std::istringstream words(line);
        std::string usb, operation, path;
        words >> usb >> operation >> path;
        if (operation.rfind("bulk", 0) != 0)
            operations.push_back(path == "-" ? operation : operation + " " + path.substr(6, 1));
    });
    int refusals = 0;
    Diagnostics diagnostics = Diagnostics::Silent();
    diagnostics.standardOutput = [&refusals](const std::string& text) {
        refusals += text == "\r\nInvalide Device Handle(GetLastError=-6)!!";
    };
    PipeTransport link(harness.Bus(), diagnostics);
    uint8_t ack[8];
    auto exchange = [&] {
        return link.WritePipe(vantrel::maa::StartHeader, 10) == 1 && link.ReadPipe(ack, sizeof ack) == 1;
    };
    UsbActionScope action(harness.bus);

    ASSERT_TRUE(exchange());
    harness.bus.PlugIn(first);  // a new device, first in the order
    ASSERT_TRUE(exchange());
    EmulatorFaults fails;
    fails.failAt = first.RequestCount();
    first.SetFaults(fails);
    EXPECT_EQ(link.WritePipe(vantrel::maa::StartHeader, 10), 0);
    ASSERT_TRUE(exchange());

    const std::vector<std::string> expected{
        "list", "claim 2", "claim 3", "list-kept", "claim 2", "open-held 3",   // the busy one is tried every time
        "list", "claim 1", "list-kept", "open-held 1",                          // the plug-in announced
        "list-kept", "open-held 1",                                             // the request that fails
        "list", "open-held 1", "list-kept", "open-held 1",                      // searched again after it
    };
    EXPECT_EQ(operations, expected);
    EXPECT_EQ(refusals, 2);  // before the printer plugged in first took the requests
    EXPECT_EQ(third.OutTransfers().size(), 1u);
    EXPECT_EQ(first.OutTransfers().size(), 2u);
    EXPECT_TRUE(busy.OutTransfers().empty());
}
