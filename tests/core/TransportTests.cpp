/*
 * Runs the shared transport and action contract suites against the in-process emulated bus, naming
 * each instance "inprocess". Two further tests cover behaviour of this bus alone. One checks that
 * a write and a read each open their own port and close it again. The other checks that a trace
 * callback gets one line for each USB operation inside an action, and nothing once it is cleared.
 */
#include "core/EmulatedHarness.h"
#include "transport/TransportContract.h"

INSTANTIATE_TEST_SUITE_P(EmulatedBus, TransportContract,
                         ::testing::Values(HarnessFactory([] { return std::make_unique<EmulatedHarness>(); })),
                         [](const ::testing::TestParamInfo<HarnessFactory>&) { return std::string("inprocess"); });

TEST(EmulatedBusTransport, NoHandleOutlivesARequest)
{
    EmulatedHarness harness;
    harness.AddPrinter();
    ParameterStore store;
    PipeTransport link(harness.Bus(), store.MaaMessage);
    ASSERT_EQ(link.WritePipe(maa::StartHeader, 10), 1);
    uint8_t ack[8];
    ASSERT_EQ(link.ReadPipe(ack, 8), 1);
    // One open for the write and one for the read, with none left open afterwards, so no handle
    // outlives its request.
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
    PipeTransport link(harness.Bus(), store.MaaMessage);
    {
        // Inside the scope the claim lasts across both calls: the read reuses it ("open-held"),
        // and the release is traced only when the scope ends.
        UsbActionScope action(harness.bus);
        ASSERT_EQ(link.WritePipe(maa::StartHeader, 10), 1);
        uint8_t ack[8];
        ASSERT_EQ(link.ReadPipe(ack, 8), 1);
    }
    const char* expected[] = {
        "usb: list - asked 0 got 1 LIBUSB_SUCCESS",
        "usb: claim usb:1-1:1.0 asked 0 got 0 LIBUSB_SUCCESS",
        "usb: bulk-out usb:1-1:1.0 asked 10 got 10 LIBUSB_SUCCESS",
        "usb: list - asked 0 got 1 LIBUSB_SUCCESS",
        "usb: open-held usb:1-1:1.0 asked 0 got 0 LIBUSB_SUCCESS",
        "usb: bulk-in usb:1-1:1.0 asked 8 got 8 LIBUSB_SUCCESS",
        "usb: release usb:1-1:1.0 asked 0 got 0 LIBUSB_SUCCESS",
    };
    ASSERT_EQ(lines.size(), std::size(expected));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Lines are compared by prefix because each ends with a timing in ms that changes from run
        // to run.
        EXPECT_EQ(lines[i].rfind(expected[i], 0), 0u) << lines[i];
        EXPECT_NE(lines[i].find(" ms"), std::string::npos) << lines[i];
    }
    // Off again: nothing more is written.
    harness.bus.SetTrace({});
    // The write still succeeds with tracing cleared; only the trace lines stop.
    ASSERT_EQ(link.WritePipe(maa::StopTail, 9), 1);
    EXPECT_EQ(lines.size(), std::size(expected));
}
