#include <chrono>
#include <thread>

#include "transport/TransportContract.h"
#include "win/PipeHarness.h"

using vantrel::emulator::EmulatorFaults;
using vantrel::emulator::PrinterEmulator;
using vantrel::emulator::win::PipeCounts;
using vantrel::emulator::win::PipePrinterServer;
using vantrel::link::CancelToken;
using vantrel::link::Diagnostics;
using vantrel::link::PipeTransport;
using vantrel::link::UsbActionScope;
using vantrel::store::ParameterStore;

INSTANTIATE_TEST_SUITE_P(WindowsBus, TransportContract,
                         ::testing::Values(HarnessFactory([] { return std::make_unique<PipeHarness>(); })),
                         [](const ::testing::TestParamInfo<HarnessFactory>&) { return std::string("namedpipes"); });

namespace {
// The server notes an open of the interface when it gets to it, which may be
// after the client has gone on: the counts once they stop changing (or
// after 5 s, when they never do).
PipeCounts SettledCounts(const PipePrinterServer& server)
{
    PipeCounts counts = server.Counts();
    for (int quiet = 0, looks = 0; quiet < 10 && looks < 500; ++looks) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        PipeCounts now = server.Counts();
        bool same = now.interfaceOpens == counts.interfaceOpens && now.outOpens == counts.outOpens &&
                    now.inOpens == counts.inOpens;
        quiet = same ? quiet + 1 : 0;
        counts = now;
    }
    return counts;
}
}  // namespace

// Every request opens its own pipe file once and closes it: a write is one
// open of the out pipe, a read one open of the in pipe, and outside an action
// each request opens the interface once first to check it.
TEST(WindowsBusTransport, EachRequestOpensItsPipeOnce)
{
    PipeHarness harness;
    harness.AddPrinter();
    ParameterStore store;
    PipeTransport link(harness.Bus(), Diagnostics::Silent());
    uint8_t ack[8];
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(link.WritePipe(vantrel::maa::StartHeader, 10), 1);
        ASSERT_EQ(link.ReadPipe(ack, 8), 1);
    }
    PipeCounts counts = SettledCounts(*harness.servers[0]);
    EXPECT_EQ(counts.outOpens, 3);
    EXPECT_EQ(counts.inOpens, 3);
    EXPECT_EQ(counts.interfaceOpens, 6);

    // Inside an action the interface is checked once.
    {
        UsbActionScope action(harness.Bus());
        ASSERT_EQ(link.WritePipe(vantrel::maa::StartHeader, 10), 1);
        ASSERT_EQ(link.ReadPipe(ack, 8), 1);
    }
    counts = SettledCounts(*harness.servers[0]);
    EXPECT_EQ(counts.outOpens, 4);
    EXPECT_EQ(counts.inOpens, 4);
    EXPECT_EQ(counts.interfaceOpens, 7);
}

// A read waiting on a printer that never answers ends soon after Cancel,
// long before its time-out, and fails like any failed read.
TEST(WindowsBusTransport, CancelEndsAWaitingRead)
{
    PipeHarness harness;
    PrinterEmulator& printer = harness.AddPrinter();
    EmulatorFaults faults;
    faults.timeoutAt = 1;
    printer.SetFaults(faults);
    ParameterStore store;
    PipeTransport link(harness.Bus(), Diagnostics::Silent());
    link.timeouts.readMs = 60000;
    CancelToken cancel;
    UsbActionScope action(harness.Bus(), &cancel);
    ASSERT_EQ(link.WritePipe(vantrel::maa::StartHeader, 10), 1);
    std::thread canceller([&cancel] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        cancel.Cancel();
    });
    auto started = std::chrono::steady_clock::now();
    uint8_t ack[8];
    EXPECT_EQ(link.ReadPipe(ack, 8), 0);
    auto waited = std::chrono::steady_clock::now() - started;
    canceller.join();
    EXPECT_LT(waited, std::chrono::seconds(10));
    EXPECT_EQ(link.StatusText(), "\r\n === Not complete ERROR(3)!!! ===  ");
}
