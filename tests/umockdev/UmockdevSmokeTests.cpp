// Direct tests of LibusbBus against printers emulated through umockdev:
// enumeration, claiming, bulk transfers both ways, GET_DEVICE_ID, faults.
#include <sys/resource.h>

#include <chrono>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "maa/MaaSession.h"
#include "umockdev/UmockdevHarness.h"

using vantrel::emulator::EmulatorConfig;
using vantrel::emulator::EmulatorFaults;
using vantrel::emulator::PrinterEmulator;
using vantrel::emulator::umockdev::UmockdevPrinterOptions;
using vantrel::link::Bytes;
using vantrel::link::PrinterInterfaceInfo;
using vantrel::link::UsbErrorBusy;
using vantrel::link::UsbErrorIo;
using vantrel::link::UsbErrorNoDevice;
using vantrel::link::UsbErrorPipe;
using vantrel::link::UsbErrorTimeout;
using vantrel::link::UsbOk;
using vantrel::link::UsbPrinterPort;

namespace {

using Clock = std::chrono::steady_clock;

// Sums the user and system CPU time of the whole process in milliseconds: seconds times 1000 plus
// the added microseconds divided by 1000. For example, 0 s and 250000 µs of user time with 0 s and
// 30000 µs of system time give 280 ms. Comparing two readings shows whether a wait slept or kept a
// core busy.
long CpuMilliseconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000L +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000L;
}

// Each test gets a fresh harness, so printers, claims and URB counts never carry over from one
// test to the next.
class UmockdevSmoke : public ::testing::Test {
protected:
    // Lists printer interfaces and opens the first, checking Open against the result the test
    // expects, so busy and no-device tests can use it too. On an empty list it records a failure
    // and returns an empty pointer without opening, so callers must check the pointer before use.
    std::unique_ptr<UsbPrinterPort> OpenFirst(int expected = UsbOk)
    {
        std::vector<PrinterInterfaceInfo> interfaces;
        EXPECT_EQ(harness.Bus().ListPrinterInterfaces(interfaces), UsbOk);
        std::unique_ptr<UsbPrinterPort> port;
        if (interfaces.empty()) {
            ADD_FAILURE() << "no printer interface listed";
            return port;
        }
        EXPECT_EQ(harness.Bus().Open(interfaces[0], port), expected);
        return port;
    }

    // Sends the 10-byte start header with a one-second time-out and returns the bus code for the
    // caller to compare. The byte count is checked only on success, because no count is asserted
    // for a failed write.
    int WriteHeader(UsbPrinterPort& port)
    {
        int transferred = -1;
        int result = port.BulkOut(reinterpret_cast<const uint8_t*>(vantrel::maa::StartHeader), 10, transferred, 1000);
        if (result == UsbOk) {
            EXPECT_EQ(transferred, 10);
        }
        return result;
    }

    UmockdevHarness harness;
};

TEST_F(UmockdevSmoke, EmptyBusListsNoPrinter)
{
    std::vector<PrinterInterfaceInfo> interfaces;
    ASSERT_EQ(harness.Bus().ListPrinterInterfaces(interfaces), UsbOk);
    EXPECT_TRUE(interfaces.empty());
}

// Printers take successive ports in the order they are added, and the list follows that order. The
// first entry's indices show that the default printer offers interface 0, setting 0, at
// configuration index 0.
TEST_F(UmockdevSmoke, PrintersAreListedInPortOrder)
{
    harness.AddPrinter();
    harness.AddPrinter();
    std::vector<PrinterInterfaceInfo> interfaces;
    ASSERT_EQ(harness.Bus().ListPrinterInterfaces(interfaces), UsbOk);
    ASSERT_EQ(interfaces.size(), 2u);
    EXPECT_EQ(interfaces[0].path, "usb:1-1:1.0");
    EXPECT_EQ(interfaces[1].path, "usb:1-2:1.0");
    EXPECT_EQ(interfaces[0].configIndex, 0);
    EXPECT_EQ(interfaces[0].interfaceNumber, 0);
    EXPECT_EQ(interfaces[0].altSetting, 0);
}

// Opening claims the interface, and destroying the port releases it. The claim count goes from 1
// back to 0 around the exchange.
TEST_F(UmockdevSmoke, StartHeaderGoesOutAndAcknowledgementComesBack)
{
    PrinterEmulator& printer = harness.AddPrinter();
    auto port = OpenFirst();
    ASSERT_TRUE(port);
    EXPECT_EQ(harness.bed.ClaimedInterfaces(), 1);
    ASSERT_EQ(WriteHeader(*port), UsbOk);
    ASSERT_EQ(printer.OutTransfers().size(), 1u);
    EXPECT_EQ(printer.OutTransfers()[0], Bytes(vantrel::maa::StartHeader, vantrel::maa::StartHeader + 10));

    uint8_t ack[8];
    // The 0xEE fill proves the read wrote all eight bytes, including the trailing NUL of the
    // acknowledgement.
    std::memset(ack, 0xEE, sizeof ack);
    int transferred = -1;
    ASSERT_EQ(port->BulkIn(ack, 8, transferred, 1000), UsbOk);
    EXPECT_EQ(transferred, 8);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(ack), 8), std::string("MAA-ACK\0", 8));
    // A completed read leaves no URB outstanding.
    EXPECT_EQ(harness.bed.UrbsInFlight(), 0);

    port.reset();
    EXPECT_EQ(harness.bed.ClaimedInterfaces(), 0);
}

// A null buffer with length 0 is accepted and still reaches the printer as one empty transfer.
TEST_F(UmockdevSmoke, ZeroLengthWriteGoesOut)
{
    PrinterEmulator& printer = harness.AddPrinter();
    auto port = OpenFirst();
    ASSERT_TRUE(port);
    int transferred = -1;
    EXPECT_EQ(port->BulkOut(nullptr, 0, transferred, 1000), UsbOk);
    EXPECT_EQ(transferred, 0);
    ASSERT_EQ(printer.OutTransfers().size(), 1u);
    EXPECT_TRUE(printer.OutTransfers()[0].empty());
}

TEST_F(UmockdevSmoke, ShortReadKeepsTheRestOfTheBuffer)
{
    PrinterEmulator& printer = harness.AddPrinter();
    EmulatorFaults faults;
    faults.shortReadAt = 1;
    printer.SetFaults(faults);
    auto port = OpenFirst();
    ASSERT_TRUE(port);
    ASSERT_EQ(WriteHeader(*port), UsbOk);
    uint8_t ack[8];
    // The 'x' fill shows that bytes past the short count stay untouched. With 4 of 8 bytes
    // transferred, the buffer reads "MAA-" followed by "xxxx".
    std::memset(ack, 'x', sizeof ack);
    int transferred = -1;
    ASSERT_EQ(port->BulkIn(ack, 8, transferred, 1000), UsbOk);
    EXPECT_EQ(transferred, 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(ack), 8), "MAA-xxxx");
}

// The reply starts with a two-byte big-endian length that counts itself. The 19-character ID plus
// 2 gives 21, so byte 0 is 0 and byte 1 is 21.
TEST_F(UmockdevSmoke, DeviceIdRequest)
{
    EmulatorConfig config;
    config.deviceId = "MFG:X;MDL:M1;CMD:Y;";
    harness.AddPrinter(config);
    auto port = OpenFirst();
    ASSERT_TRUE(port);
    uint8_t reply[256] = {};
    int transferred = 0;
    ASSERT_EQ(port->GetDeviceId(reply, sizeof reply, transferred, 1000), UsbOk);
    ASSERT_EQ(transferred, 21);
    EXPECT_EQ(reply[0], 0);
    EXPECT_EQ(reply[1], 21);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(reply) + 2, 19), "MFG:X;MDL:M1;CMD:Y;");
}

// With deviceIdFails set, the control request stalls and the port reports UsbErrorPipe.
TEST_F(UmockdevSmoke, FailingDeviceIdRequestStalls)
{
    PrinterEmulator& printer = harness.AddPrinter();
    EmulatorFaults faults;
    faults.deviceIdFails = true;
    printer.SetFaults(faults);
    auto port = OpenFirst();
    ASSERT_TRUE(port);
    uint8_t reply[256] = {};
    int transferred = 0;
    EXPECT_EQ(port->GetDeviceId(reply, sizeof reply, transferred, 1000), UsbErrorPipe);
}

// A busy printer yields UsbErrorBusy, no port, and no claim left behind.
TEST_F(UmockdevSmoke, BusyPrinterCannotBeClaimed)
{
    PrinterEmulator& printer = harness.AddPrinter();
    EmulatorFaults faults;
    faults.busy = true;
    printer.SetFaults(faults);
    auto port = OpenFirst(UsbErrorBusy);
    EXPECT_FALSE(port);
    EXPECT_EQ(harness.bed.ClaimedInterfaces(), 0);
}

// A claim held by the first port refuses a second open as busy. Once that port is released, a
// third open succeeds.
TEST_F(UmockdevSmoke, SecondOpenWhileClaimedIsBusy)
{
    harness.AddPrinter();
    auto first = OpenFirst();
    ASSERT_TRUE(first);
    auto second = OpenFirst(UsbErrorBusy);
    EXPECT_FALSE(second);
    first.reset();
    auto third = OpenFirst();
    EXPECT_TRUE(third);
}

// Access denied is shown on the in-process bus instead
// (EmulatedBusTransport.AccessDeniedShowsTheLineAndTheHintThenTriesTheNextInterface):
// umockdev device nodes are files the test (root) can always open, so
// libusb_open cannot be made to fail with LIBUSB_ERROR_ACCESS here.

TEST_F(UmockdevSmoke, ReadWithNothingToSayTimesOutWithoutSpinning)
{
    harness.AddPrinter();
    auto port = OpenFirst();
    ASSERT_TRUE(port);
    uint8_t buffer[8];
    int transferred = -1;
    // CPU time and wall time are both taken around the 300 ms read. The 290 ms lower bound allows
    // for timer granularity, and 3000 ms bounds a hang well short of a default time-out.
    long cpuBefore = CpuMilliseconds();
    Clock::time_point start = Clock::now();
    EXPECT_EQ(port->BulkIn(buffer, 8, transferred, 300), UsbErrorTimeout);
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    long cpu = CpuMilliseconds() - cpuBefore;
    EXPECT_EQ(transferred, 0);
    EXPECT_GE(elapsed, 290);
    EXPECT_LT(elapsed, 3000);
    // A node that always polls ready makes libusb spin on REAPURBNDELAY for
    // the whole 300 ms; the FIFO node lets it sleep.
    EXPECT_LT(cpu, 100) << "libusb appears to busy-wait on the device node";
    // Stores the measured CPU time in the test's result properties, so a run's report shows how
    // close it came to the limit.
    RecordProperty("cpu_ms", static_cast<int>(cpu));
    EXPECT_EQ(harness.bed.UrbsInFlight(), 0);  // the timed-out URB was discarded and reaped
}

// With timeoutAt set to 0, the write never completes, so the 300 ms time-out ends it with
// UsbErrorTimeout.
TEST_F(UmockdevSmoke, TimeoutFaultOnWrite)
{
    PrinterEmulator& printer = harness.AddPrinter();
    EmulatorFaults faults;
    faults.timeoutAt = 0;
    printer.SetFaults(faults);
    auto port = OpenFirst();
    ASSERT_TRUE(port);
    int transferred = -1;
    EXPECT_EQ(port->BulkOut(reinterpret_cast<const uint8_t*>(vantrel::maa::StartHeader), 10, transferred, 300),
              UsbErrorTimeout);
}

// With failAt set to 0, the first transfer fails as an I/O error and the printer records nothing
// received.
TEST_F(UmockdevSmoke, FailedTransfersReportIoError)
{
    PrinterEmulator& printer = harness.AddPrinter();
    EmulatorFaults faults;
    faults.failAt = 0;
    printer.SetFaults(faults);
    auto port = OpenFirst();
    ASSERT_TRUE(port);
    EXPECT_EQ(WriteHeader(*port), UsbErrorIo);
    EXPECT_TRUE(printer.OutTransfers().empty());
}

// With unplugFrom set to 1, the header still goes out, but the following read finds the device
// gone. Reopening after releasing the port fails the same way, so the unplug persists.
TEST_F(UmockdevSmoke, UnpluggedPrinterReportsNoDevice)
{
    PrinterEmulator& printer = harness.AddPrinter();
    EmulatorFaults faults;
    faults.unplugFrom = 1;
    printer.SetFaults(faults);
    auto port = OpenFirst();
    ASSERT_TRUE(port);
    ASSERT_EQ(WriteHeader(*port), UsbOk);
    uint8_t ack[8];
    int transferred = -1;
    EXPECT_EQ(port->BulkIn(ack, 8, transferred, 1000), UsbErrorNoDevice);
    port.reset();
    auto again = OpenFirst(UsbErrorNoDevice);
    EXPECT_FALSE(again);
}

// Setting 0 is unidirectional and setting 1 bidirectional. The lambda builds those options inside
// the member initializer, because the harness takes them at construction.
class UmockdevAltSetting : public ::testing::Test {
protected:
    UmockdevHarness harness{[] {
        UmockdevPrinterOptions options;
        options.unidirectionalFirst = true;
        return options;
    }()};
};

// The listing reports setting 1: the bidirectional setting is chosen even though it is not the
// first one.
TEST_F(UmockdevAltSetting, BidirectionalSettingIsPreferredAndSelected)
{
    harness.AddPrinter();
    std::vector<PrinterInterfaceInfo> interfaces;
    ASSERT_EQ(harness.Bus().ListPrinterInterfaces(interfaces), UsbOk);
    ASSERT_EQ(interfaces.size(), 1u);
    EXPECT_EQ(interfaces[0].altSetting, 1);
    std::unique_ptr<UsbPrinterPort> port;
    ASSERT_EQ(harness.Bus().Open(interfaces[0], port), UsbOk);
    int transferred = -1;
    ASSERT_EQ(port->BulkOut(reinterpret_cast<const uint8_t*>(vantrel::maa::StartHeader), 10, transferred, 1000), UsbOk);
    uint8_t ack[8] = {};
    // The IN endpoint exists only in setting 1: this read proves the setting was selected.
    ASSERT_EQ(port->BulkIn(ack, 8, transferred, 1000), UsbOk);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(ack), 7), "MAA-ACK");
    uint8_t reply[256] = {};
    // The device-ID request also works once setting 1 is selected. More than two bytes means the
    // reply carries text beyond its length prefix.
    ASSERT_EQ(port->GetDeviceId(reply, sizeof reply, transferred, 1000), UsbOk);
    EXPECT_GT(transferred, 2);
}

}  // namespace
