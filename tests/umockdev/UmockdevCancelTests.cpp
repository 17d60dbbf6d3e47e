// Cancel on the real libusb path: a read waiting for a printer that does not
// answer ends soon after Cancel, not at its time-out, and the printer's
// session is still closed.
#include <chrono>
#include <cstdio>
#include <thread>

#include <gtest/gtest.h>

#include "maa/MaaSession.h"
#include "params/InformationQueries.h"
#include "umockdev/UmockdevHarness.h"

using vantrel::emulator::EmulatorFaults;
using vantrel::emulator::KernelDriverModel;
using vantrel::emulator::PrinterEmulator;
using vantrel::link::Bytes;
using vantrel::link::CancelToken;
using vantrel::link::Diagnostics;
using vantrel::link::LinkTimeouts;
using vantrel::link::PipeTransport;
using vantrel::maa::MaaSession;
using vantrel::params::InformationQueries;
using vantrel::store::ParameterStore;

TEST(UmockdevCancel, CancelEndsAReadWaitingOnASilentPrinter)
{
    using Clock = std::chrono::steady_clock;
    UmockdevHarness harness;
    PrinterEmulator& printer = harness.AddPrinter();
    EmulatorFaults silent;
    silent.timeoutAt = 3;  // the first reply header read of "GET_IP_Address" never completes
    printer.SetFaults(silent);

    ParameterStore store;
    PipeTransport link(harness.Bus(), Diagnostics::Silent());
    ASSERT_EQ(link.timeouts.readMs, LinkTimeouts::DefaultReadMs);  // 10 s: the wait Cancel cuts short
    MaaSession session(link);
    InformationQueries queries(session, store);

    CancelToken token;
    Clock::time_point cancelledAt;
    std::thread user([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        cancelledAt = Clock::now();
        token.Cancel();
    });
    Clock::time_point started = Clock::now();
    queries.ReadOnRefresh({nullptr, &token});
    Clock::time_point ended = Clock::now();
    user.join();

    double afterCancel = std::chrono::duration<double, std::milli>(ended - cancelledAt).count();
    std::printf("action ended %.0f ms after Cancel (%.0f ms in all)\n", afterCancel,
                std::chrono::duration<double, std::milli>(ended - started).count());
    EXPECT_LT(afterCancel, 2000.0);  // the read alone would have waited 10 s
    EXPECT_EQ(store.ipAddressValid, 0);
    EXPECT_EQ(printer.OutTransfers().back(), Bytes(vantrel::maa::StopTail, vantrel::maa::StopTail + 9));
    EXPECT_EQ(printer.HostDriver().State(), KernelDriverModel::Holder::Kernel);
}
