// Request shapes over the real libusb path (issue 14): the device-ID
// request's wIndex on printers whose printer interface is not 0 or whose
// bidirectional setting is not 0, the choice among two bulk IN or OUT endpoints, the
// acknowledgement length, and the configured time-outs.
//
// Time-outs through usbfs: the URB carries no time-out; libusb keeps it and,
// when it runs out, discards the URB (DISCARDURB). The emulator records how
// long after its submission each never-completing URB was discarded, which
// is the time-out libusb was given. A default time-out (seconds) in place of
// the configured one (a few hundred milliseconds) shows plainly.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "emulator/CaptureFile.h"
#include "emulator/EmulatedUsbBus.h"
#include "link/DeviceLibrary.h"
#include "link/MessageSink.h"
#include "link/PipeTransport.h"
#include "link/UsbCapture.h"
#include "maa/MaaSession.h"
#include "store/ParameterStore.h"
#include "umockdev/UmockdevHarness.h"

using vantrel::emulator::EmulatorConfig;
using vantrel::emulator::EmulatorFaults;
using vantrel::emulator::PrinterEmulator;
using vantrel::emulator::RequestRecord;
using vantrel::emulator::umockdev::DiscardedUrb;
using vantrel::emulator::umockdev::UmockdevPrinterOptions;
using vantrel::link::DeviceLibrary;
using vantrel::link::Diagnostics;
using vantrel::link::LinkTimeouts;
using vantrel::link::MessageSink;
using vantrel::link::PipeTransport;
using vantrel::maa::MaaSession;
using vantrel::maa::ScriptCommand;
using vantrel::store::LineList;
using vantrel::store::ParameterStore;

namespace {
using Kind = RequestRecord::Kind;
using Clock = std::chrono::steady_clock;

struct SilentSink : MessageSink {
    void ShowMessage(const std::string&) override {}
};

std::vector<RequestRecord> Only(const std::vector<RequestRecord>& records, Kind kind)
{
    std::vector<RequestRecord> some;
    for (const RequestRecord& record : records)
        if (record.kind == kind)
            some.push_back(record);
    return some;
}

// ---------------------------------------------------------------------------

struct InterfaceCase {
    uint8_t interfaceNumber;
    bool bidirectionalInSetting1;  // setting 0 unidirectional, setting 1 bidirectional
    uint16_t wIndex;
};

class DeviceIdRequestShape : public ::testing::TestWithParam<InterfaceCase> {};

TEST_P(DeviceIdRequestShape, WIndexIsInterfaceThenAlternateSetting)
{
    UmockdevPrinterOptions options;
    options.interfaceNumber = GetParam().interfaceNumber;
    options.unidirectionalFirst = GetParam().bidirectionalInSetting1;
    UmockdevHarness harness(options);
    PrinterEmulator& printer = harness.AddPrinter();
    printer.HostDriver().SetKeepsDeviceId(false);  // asked over USB

    // The run recorded too: the capture's setup packet is the one on the wire.
    const std::filesystem::path capturePath =
        std::filesystem::temp_directory_path() /
        ("vantrel-pin-" + std::to_string(::getpid()) + "-" + std::to_string(GetParam().wIndex) + ".pcap");
    std::string error;
    std::shared_ptr<vantrel::link::UsbCapture> capture = vantrel::link::UsbCapture::Create(capturePath, error);
    ASSERT_TRUE(capture) << error;
    harness.Bus().SetRecording(capture);

    SilentSink messages;
    ParameterStore store;
    DeviceLibrary library(&harness.Bus(), messages, Diagnostics::Silent());
    ASSERT_TRUE(library.Initialise());
    ASSERT_EQ(library.ProbePrinter(), 0);
    harness.Bus().SetRecording(nullptr);

    std::vector<RequestRecord> requests = Only(printer.Requests(), Kind::DeviceId);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].wValue, 0);  // configuration index
    EXPECT_EQ(requests[0].wIndex, GetParam().wIndex) << std::hex << requests[0].wIndex;
    EXPECT_EQ(library.DeviceId(), EmulatorConfig{}.deviceId);

    std::vector<vantrel::link::CapturedEvent> events;
    const bool read = vantrel::emulator::ReadUsbCapture(capturePath, events, error);
    std::filesystem::remove(capturePath);
    ASSERT_TRUE(read) << error;
    ASSERT_FALSE(events.empty());
    ASSERT_EQ(events[0].header.transferType, vantrel::link::usbmon::TransferControl);
    const uint8_t* setup = events[0].header.setup;  // little-endian on the wire, as usbmon shows it
    EXPECT_EQ(setup[2] | setup[3] << 8, requests[0].wValue);
    EXPECT_EQ(setup[4] | setup[5] << 8, requests[0].wIndex) << std::hex << (setup[4] | setup[5] << 8);

    // The whole session runs on that interface and setting (IN exists only in the bidirectional one).
    PipeTransport link(harness.Bus(), Diagnostics::Silent());
    link.timeouts.readMs = link.timeouts.writeMs = 1000;
    MaaSession session(link);
    EXPECT_TRUE(session.Start()) << session.StatusText();
    EXPECT_EQ(session.Ask(ScriptCommand::Flash("GET_SerialNumber", "1")).text, EmulatorConfig{}.serialNumber);
    EXPECT_TRUE(session.Stop()) << session.StatusText();
}

INSTANTIATE_TEST_SUITE_P(Pin, DeviceIdRequestShape,
                         ::testing::Values(InterfaceCase{0, false, 0x0000}, InterfaceCase{0, true, 0x0001},
                                           InterfaceCase{1, false, 0x0100}, InterfaceCase{1, true, 0x0101},
                                           InterfaceCase{2, false, 0x0200}, InterfaceCase{2, true, 0x0201}),
                         [](const ::testing::TestParamInfo<InterfaceCase>& info) {
                             return "Interface" + std::to_string(info.param.interfaceNumber) + "Setting" +
                                    std::to_string(info.param.bidirectionalInSetting1 ? 1 : 0);
                         });

// ---------------------------------------------------------------------------

struct EndpointCase {
    const char* name;
    std::vector<uint8_t> bulkIns;  // descriptor order; the printer answers on the first
    bool bidirectionalInSetting1;
    std::vector<uint8_t> bulkOuts = {0x01};  // descriptor order; the printer takes data on the first
};

class TwoBulkEndpoints : public ::testing::TestWithParam<EndpointCase> {};

TEST_P(TwoBulkEndpoints, FirstBulkInAndFirstBulkOutOfTheChosenSettingAreUsed)
{
    UmockdevPrinterOptions options;
    options.bulkInEndpoints = GetParam().bulkIns;
    options.bulkOutEndpoints = GetParam().bulkOuts;
    options.unidirectionalFirst = GetParam().bidirectionalInSetting1;
    options.interfaceNumber = 1;
    UmockdevHarness harness(options);
    PrinterEmulator& printer = harness.AddPrinter();
    ParameterStore store;
    PipeTransport link(harness.Bus(), Diagnostics::Silent());
    link.timeouts.readMs = link.timeouts.writeMs = 1000;
    MaaSession session(link);

    // A transfer on another endpoint stalls, which fails the start or its acknowledgement.
    ASSERT_TRUE(session.Start()) << session.StatusText();
    LineList lines;
    vantrel::maa::Reply reply = session.Ask(ScriptCommand("SPI_GET_SYSTEM_DATA()"), MaaSession::ReplyShape::Lines);
    EXPECT_TRUE(reply.ok) << session.StatusText();
    lines = reply.lines;
    ASSERT_TRUE(session.Stop()) << session.StatusText();
    // Only reads on the printer's endpoint reach it: start ack, header, stop ack.
    std::vector<RequestRecord> reads = Only(printer.Requests(), Kind::In);
    ASSERT_EQ(reads.size(), 3u);
    EXPECT_EQ(reads[0].length, 8u);
    EXPECT_EQ(reads[1].length, 12u);
    EXPECT_EQ(reads[2].length, 8u);
    EXPECT_EQ(printer.OutTransfers().size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(
    Pin, TwoBulkEndpoints,
    ::testing::Values(EndpointCase{"LowerAddressFirst", {0x81, 0x82}, false},
                      EndpointCase{"HigherAddressFirst", {0x83, 0x81}, false},
                      EndpointCase{"InSetting1", {0x82, 0x81}, true},
                      EndpointCase{"OutLowerAddressFirst", {0x81}, false, {0x01, 0x02}},
                      EndpointCase{"OutHigherAddressFirst", {0x81}, false, {0x03, 0x01}},
                      EndpointCase{"OutInSetting1", {0x81}, true, {0x02, 0x01}}),
    [](const ::testing::TestParamInfo<EndpointCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------

TEST(UmockdevRequestShape, AcknowledgementsAreReadAsEightBytes)
{
    UmockdevHarness harness;
    PrinterEmulator& printer = harness.AddPrinter();
    ParameterStore store;
    PipeTransport link(harness.Bus(), Diagnostics::Silent());
    link.timeouts.readMs = link.timeouts.writeMs = 1000;
    MaaSession session(link);
    ASSERT_TRUE(session.Start());
    ASSERT_TRUE(session.Stop());
    std::vector<RequestRecord> reads = Only(printer.Requests(), Kind::In);
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].length, 8u);
    EXPECT_EQ(reads[1].length, 8u);
}

// ---------------------------------------------------------------------------
// Configured time-outs through libusb.

long ElapsedMs(Clock::time_point start)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// The time-outs used: distinct from each other and far from the defaults
// (5 s and 10 s), so a swap or a fallback falls outside the window.
constexpr unsigned ReadMs = 300;
constexpr unsigned ControlMs = 700;
constexpr unsigned WriteMs = 1100;
// Room for scheduling (a loaded machine, a sanitizer build), still short of
// the next configured value and far short of the defaults.
constexpr long Slack = 390;

TEST(UmockdevTimeouts, SilentPrinterFailsAReadAfterTheConfiguredReadTimeout)
{
    UmockdevHarness harness;
    harness.AddPrinter();  // nothing asked: nothing to say
    ParameterStore store;
    PipeTransport link(harness.Bus(), Diagnostics::Silent());
    link.timeouts.readMs = ReadMs;
    link.timeouts.writeMs = WriteMs;
    uint8_t buffer[8];
    Clock::time_point start = Clock::now();
    EXPECT_EQ(link.ReadPipe(buffer, 8), 0);
    long elapsed = ElapsedMs(start);
    EXPECT_EQ(link.StatusText(), vantrel::link::ReadNotCompleteText);
    std::vector<DiscardedUrb> discarded = harness.bed.Discarded();
    ASSERT_EQ(discarded.size(), 1u);
    RecordProperty("discarded_after_ms", static_cast<int>(discarded[0].afterMs));
    EXPECT_EQ(discarded[0].endpoint, 0x81);
    EXPECT_GE(discarded[0].afterMs, long(ReadMs) - 10);
    EXPECT_LT(discarded[0].afterMs, long(ReadMs) + Slack);
    EXPECT_LT(elapsed, long(ReadMs) + 2000);
}

// The write time-out is the longest configured one: no later value bounds it,
// and a tight bound above it would measure the machine's load. Discarded no
// sooner than the configured time-out (not the read time-out: a swap) and well
// before the default one (a fallback), whatever the load.
TEST(UmockdevTimeouts, StuckWriteFailsAfterTheConfiguredWriteTimeout)
{
    UmockdevHarness harness;
    PrinterEmulator& printer = harness.AddPrinter();
    EmulatorFaults faults;
    faults.timeoutAt = 0;
    printer.SetFaults(faults);
    ParameterStore store;
    PipeTransport link(harness.Bus(), Diagnostics::Silent());
    link.timeouts.readMs = ReadMs;
    link.timeouts.writeMs = WriteMs;
    EXPECT_EQ(link.WritePipe(vantrel::maa::StartHeader, 10), 0);
    EXPECT_EQ(link.StatusText(), vantrel::link::CommandWriteFailText);
    std::vector<DiscardedUrb> discarded = harness.bed.Discarded();
    ASSERT_EQ(discarded.size(), 1u);
    RecordProperty("discarded_after_ms", static_cast<int>(discarded[0].afterMs));
    EXPECT_EQ(discarded[0].endpoint, 0x01);
    EXPECT_GE(discarded[0].afterMs, long(WriteMs) - 10);
    EXPECT_LT(discarded[0].afterMs, long(LinkTimeouts::DefaultWriteMs) - 1000);
}

TEST(UmockdevTimeouts, SilentDeviceIdRequestEndsAfterTheConfiguredControlTimeout)
{
    UmockdevHarness harness;
    PrinterEmulator& printer = harness.AddPrinter();
    printer.HostDriver().SetKeepsDeviceId(false);  // asked over USB
    EmulatorFaults faults;
    faults.deviceIdTimesOut = true;
    printer.SetFaults(faults);
    SilentSink messages;
    ParameterStore store;
    DeviceLibrary library(&harness.Bus(), messages, Diagnostics::Silent());
    library.timeouts.controlMs = ControlMs;
    ASSERT_TRUE(library.Initialise());
    EXPECT_EQ(library.ProbePrinter(), 0);  // the printer opened; its ID stays empty
    EXPECT_EQ(library.DeviceId(), "");
    std::vector<DiscardedUrb> discarded = harness.bed.Discarded();
    ASSERT_EQ(discarded.size(), 1u);
    RecordProperty("discarded_after_ms", static_cast<int>(discarded[0].afterMs));
    EXPECT_EQ(discarded[0].endpoint, 0);
    EXPECT_GE(discarded[0].afterMs, long(ControlMs) - 10);
    EXPECT_LT(discarded[0].afterMs, long(ControlMs) + Slack);
}

}  // namespace
