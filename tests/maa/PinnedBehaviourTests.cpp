// Behaviours that matter on a real printer but that the emulator would forgive:
// the length and time-out of every request, the path buffer bound, a data
// block whose chunks fail now and then, the total text and record bounds of one
// reply and the byte order of the device ID's length prefix (issue 14).
#include <gtest/gtest.h>

#include "support/ReplyBytes.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "support/EmulatedHarness.h"
#include "link/DeviceLibrary.h"
#include "link/MessageSink.h"
#include "link/PipeTransport.h"
#include "maa/MaaSession.h"
#include "store/ParameterStore.h"

using vantrel::emulator::DemoPrinterConfig;
using vantrel::emulator::EmulatorConfig;
using vantrel::emulator::EmulatorFaults;
using vantrel::emulator::PrinterEmulator;
using vantrel::emulator::RequestRecord;
using vantrel::link::Bytes;
using vantrel::link::DeviceLibrary;
using vantrel::link::Diagnostics;
using vantrel::link::MessageSink;
using vantrel::link::PipeTransport;
using vantrel::link::PrinterInterfaceInfo;
using vantrel::link::UsbBus;
using vantrel::link::UsbPrinterPort;
using vantrel::link::UsbResult;
using vantrel::maa::MaaSession;
using vantrel::maa::ScriptCommand;
using vantrel::store::LineList;
using vantrel::store::ParameterStore;

namespace {
using Kind = RequestRecord::Kind;

std::vector<std::size_t> LengthsOf(const std::vector<RequestRecord>& records, Kind kind)
{
    std::vector<std::size_t> lengths;
    for (const RequestRecord& record : records)
        if (record.kind == kind)
            lengths.push_back(record.length);
    return lengths;
}

struct SilentSink : MessageSink {
    void ShowMessage(const std::string&) override {}
};

// ---------------------------------------------------------------------------
// Request shapes and time-outs on the in-process bus.

struct FrameCase {
    const char* name;
    bool (MaaSession::*operation)();
    Bytes wire;
};

class FrameShape : public ::testing::TestWithParam<FrameCase> {};

TEST_P(FrameShape, AcknowledgementIsOneReadOfEightBytesWithTheConfiguredTimeouts)
{
    EmulatedHarness harness;
    PrinterEmulator& printer = harness.AddPrinter();
    ParameterStore store;
    PipeTransport link(harness.Bus(), Diagnostics::Silent());
    // Unusual values, none of them a default: a transport that falls back to
    // a default (or swaps read and write) shows here.
    link.timeouts.writeMs = 1234;
    link.timeouts.readMs = 4321;
    MaaSession session(link);

    ASSERT_TRUE((session.*GetParam().operation)());

    std::vector<RequestRecord> requests = printer.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].kind, Kind::Out);
    EXPECT_EQ(requests[0].length, GetParam().wire.size());
    EXPECT_EQ(requests[0].timeoutMs, 1234);
    EXPECT_EQ(requests[1].kind, Kind::In);
    EXPECT_EQ(requests[1].length, 8u);  // the emulator would answer any length: only this shows a shorter read
    EXPECT_EQ(requests[1].timeoutMs, 4321);
    EXPECT_EQ(printer.OutTransfers(), std::vector<Bytes>{GetParam().wire});
}

INSTANTIATE_TEST_SUITE_P(
    Pin, FrameShape,
    ::testing::Values(FrameCase{"MAAStart", &MaaSession::Start, Bytes(vantrel::maa::StartHeader, vantrel::maa::StartHeader + 10)},
                      FrameCase{"MAAStop", &MaaSession::Stop, Bytes(vantrel::maa::StopTail, vantrel::maa::StopTail + 9)}),
    [](const ::testing::TestParamInfo<FrameCase>& info) { return std::string(info.param.name); });

TEST(PinTimeouts, EveryRequestOfAWholeReadOutCarriesTheConfiguredTimeout)
{
    EmulatedHarness harness;
    PrinterEmulator& printer = harness.AddPrinter(DemoPrinterConfig());
    ParameterStore store;
    PipeTransport link(harness.Bus(), Diagnostics::Silent());
    link.timeouts.writeMs = 2222;
    link.timeouts.readMs = 3333;
    MaaSession session(link);

    session.Start();
    ASSERT_TRUE(session.Ask(ScriptCommand("SPI_GET_SYSTEM_DATA()"), MaaSession::ReplyShape::Lines).ok);
    session.Ask(ScriptCommand("GhostRead()"));
    session.Stop();

    std::vector<RequestRecord> requests = printer.Requests();
    ASSERT_GT(requests.size(), 8u);
    for (const RequestRecord& record : requests) {
        ASSERT_NE(record.kind, Kind::DeviceId);
        EXPECT_EQ(record.timeoutMs, record.kind == Kind::Out ? 2222 : 3333) << "request of " << record.length;
    }
    // Every reply header is read as exactly 12 bytes.
    std::vector<std::size_t> reads = LengthsOf(requests, Kind::In);
    EXPECT_EQ(reads.front(), 8u);
    EXPECT_EQ(reads.back(), 8u);
    EXPECT_EQ(reads[1], 12u);
}

TEST(PinTimeouts, DeviceIdRequestCarriesTheConfiguredControlTimeout)
{
    EmulatedHarness harness;
    PrinterEmulator& printer = harness.AddPrinter();
    printer.HostDriver().SetKeepsDeviceId(false);  // asked over USB
    SilentSink messages;
    ParameterStore store;
    DeviceLibrary library(&harness.Bus(), messages, Diagnostics::Silent());
    library.timeouts.controlMs = 777;
    ASSERT_TRUE(library.Initialise());
    ASSERT_EQ(library.ProbePrinter(), 0);
    std::vector<RequestRecord> requests = printer.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].kind, Kind::DeviceId);
    EXPECT_EQ(requests[0].timeoutMs, 777);
}

// ---------------------------------------------------------------------------
// The path buffer bound: a path that, with the 7-character pipe suffix and the
// terminating zero, just fits the 256-byte buffer is used; one byte longer is
// skipped for the next printer.

// Gives the printers of an emulated bus paths of chosen lengths.
class LongPathBus : public UsbBus {
public:
    LongPathBus(UsbBus& inner, std::vector<std::string> paths) : inner_(inner), paths_(std::move(paths)) {}

protected:
    UsbResult EnumeratePrinterInterfaces(std::vector<PrinterInterfaceInfo>& out) override
    {
        UsbResult result = inner_.ListPrinterInterfaces(out);
        for (std::size_t i = 0; i < out.size() && i < paths_.size(); ++i) {
            innerPath_[paths_[i]] = out[i].path;
            out[i].path = paths_[i];
        }
        return result;
    }
    UsbResult Claim(const PrinterInterfaceInfo& which, std::unique_ptr<UsbPrinterPort>& port) override
    {
        PrinterInterfaceInfo inner = which;
        auto found = innerPath_.find(which.path);
        if (found != innerPath_.end())
            inner.path = found->second;
        return inner_.Open(inner, port);
    }

private:
    UsbBus& inner_;
    std::vector<std::string> paths_;
    std::map<std::string, std::string> innerPath_;
};

struct PathCase {
    const char* name;
    std::size_t firstPathLength;
    bool firstUsed;
};

class PathBufferBound : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathBufferBound, PathThatJustFitsIsUsedOneByteLongerIsSkipped)
{
    EmulatedHarness harness;
    PrinterEmulator& first = harness.AddPrinter();
    PrinterEmulator& second = harness.AddPrinter();
    std::string firstPath = "usb:1-1:1.0/" + std::string(GetParam().firstPathLength - 12, 'p');
    ASSERT_EQ(firstPath.size(), GetParam().firstPathLength);
    LongPathBus bus(harness.Bus(), {firstPath, "usb:1-2:1.0"});
    ParameterStore store;
    PipeTransport link(bus, Diagnostics::Silent());

    std::string path;
    std::unique_ptr<UsbPrinterPort> port = link.OpenPrinterInterface(path);
    ASSERT_TRUE(port);
    EXPECT_EQ(path, GetParam().firstUsed ? firstPath : std::string("usb:1-2:1.0"));
    port.reset();

    ASSERT_EQ(link.WritePipe(vantrel::maa::StartHeader, 10), 1);
    EXPECT_EQ(first.OutTransfers().size(), GetParam().firstUsed ? 1u : 0u);
    EXPECT_EQ(second.OutTransfers().size(), GetParam().firstUsed ? 0u : 1u);
}

// The path buffer holds 256 bytes: 248 characters, the 7-character pipe suffix and a zero.
INSTANTIATE_TEST_SUITE_P(Pin, PathBufferBound,
                         ::testing::Values(PathCase{"JustFits248", 248, true}, PathCase{"OneLonger249", 249, false},
                                           PathCase{"Short", 40, true}, PathCase{"FarTooLong", 400, false}),
                         [](const ::testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// A data block whose chunks fail, succeed and fail again: failures that are not
// consecutive must not abandon it.

struct ChunkCase {
    const char* name;
    std::vector<bool> chunkFails;  // per chunk of the block, in order; the last chunk always arrives
};

class ChunkFailures : public ::testing::TestWithParam<ChunkCase> {};

TEST_P(ChunkFailures, NonConsecutiveFailuresDoNotAbandonTheBlock)
{
    const std::vector<bool>& fails = GetParam().chunkFails;
    ASSERT_FALSE(fails.back());
    // Full chunks, then a last one short enough to be kept in ParameterBlock.
    const std::size_t lastChunk = 100;
    Bytes block((fails.size() - 1) * vantrel::maa::ChunkSize + lastChunk);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = uint8_t(i * 7 + 3);

    EmulatedHarness harness;
    EmulatorConfig config;
    config.block = block;
    PrinterEmulator& printer = harness.AddPrinter(config);
    // Request 0 is the command, 1 the block announcement, 2... the chunks.
    EmulatorFaults faults;
    for (std::size_t i = 0; i < fails.size(); ++i)
        if (fails[i])
            faults.failAtEach.push_back(static_cast<int>(2 + i));
    printer.SetFaults(faults);
    ParameterStore store;
    PipeTransport link(harness.Bus(), Diagnostics::Silent());
    MaaSession session(link);

    const vantrel::maa::Reply reply = session.Ask(ScriptCommand("GhostRead()"));

    // The loop went on after the failures and read the end marker and the final record in step.
    EXPECT_EQ(reply.text, vantrel::maa::T2HReadError);
    ASSERT_TRUE(reply.block);
    ASSERT_EQ(reply.block->size(), lastChunk);
    EXPECT_TRUE(std::equal(block.end() - lastChunk, block.end(), reply.block->begin()));
    std::vector<std::size_t> expected = {12};
    for (std::size_t i = 0; i + 1 < fails.size(); ++i)
        expected.push_back(vantrel::maa::ChunkSize);
    expected.insert(expected.end(), {lastChunk, 12, 12});
    EXPECT_EQ(LengthsOf(printer.Requests(), Kind::In), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Pin, ChunkFailures,
    ::testing::Values(ChunkCase{"FailSucceedFail", {true, false, true, false}},
                      ChunkCase{"TwoFailOneSucceedTwoFail", {true, true, false, true, true, false}},
                      ChunkCase{"AlternatingFromSecond", {false, true, false, true, false, true, false}}),
    [](const ::testing::TestParamInfo<ChunkCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The bounds of one reply. The printer answers SPI_GET_SYSTEM_DATA() with
// `transfers`; the session reads it with those bounds over lines that held "old".

struct BoundedReply {
    bool status;
    LineList lines;
    std::string message;
    std::vector<std::size_t> reads;  // lengths of the IN requests
};

BoundedReply ReadBoundedReply(const std::vector<Bytes>& transfers, std::size_t maxBytes, std::size_t maxRecords)
{
    EmulatedHarness harness;
    EmulatorConfig config;
    config.rawReplies["SPI_GET_SYSTEM_DATA()"] = transfers;
    PrinterEmulator& printer = harness.AddPrinter(config);
    ParameterStore store;
    PipeTransport link(harness.Bus(), Diagnostics::Silent());
    MaaSession session(link, maxBytes, maxRecords);

    BoundedReply reply{false, LineList{"old"}, {}, {}};
    vantrel::maa::Reply got = session.Ask(ScriptCommand("SPI_GET_SYSTEM_DATA()"), MaaSession::ReplyShape::Lines);
    reply.status = got.ok;
    if (got.ok)
        reply.lines = std::move(got.lines);
    reply.message = session.StatusText();
    reply.reads = LengthsOf(printer.Requests(), Kind::In);
    return reply;
}

// The total text bound of one reply: many large records adding up past it.

struct ReplyBoundCase {
    const char* name;
    std::vector<std::size_t> records;  // text record sizes, then a final record without payload
    bool fits;
};

class ReplyTextBound : public ::testing::TestWithParam<ReplyBoundCase> {};

TEST_P(ReplyTextBound, RecordsAddingUpPastTheBoundFailTheReply)
{
    constexpr std::size_t Bound = 1000;
    const std::vector<std::size_t>& sizes = GetParam().records;
    std::vector<Bytes> transfers;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        transfers.push_back(Header(vantrel::maa::TextRecord, 0, static_cast<int32_t>(sizes[i])));
        transfers.emplace_back(sizes[i], uint8_t('a' + i));
    }
    transfers.push_back(Header(vantrel::maa::FinalRecord, 0, 0));

    BoundedReply reply = ReadBoundedReply(transfers, Bound, vantrel::maa::MaxReplyRecords);
    if (GetParam().fits) {
        ASSERT_EQ(reply.status, 1) << reply.message;
        ASSERT_EQ(reply.lines.size(), sizes.size());
        for (std::size_t i = 0; i < sizes.size(); ++i)
            EXPECT_EQ(reply.lines[i], std::string(sizes[i], char('a' + i)));
    } else {
        EXPECT_EQ(reply.status, 0);
        EXPECT_EQ(reply.message, vantrel::maa::TextPayloadFail);
        EXPECT_EQ(reply.lines, LineList{"old"});
        // The record that would cross the bound is refused before its payload is read.
        ASSERT_FALSE(reply.reads.empty());
        EXPECT_EQ(reply.reads.back(), 12u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pin, ReplyTextBound,
    ::testing::Values(ReplyBoundCase{"ExactlyTheBound", {300, 300, 300, 100}, true},
                      ReplyBoundCase{"OneBytePast", {300, 300, 300, 101}, false},
                      ReplyBoundCase{"ManyLargeRecords", {250, 250, 250, 250, 250, 250}, false},
                      ReplyBoundCase{"EachBelowTheBound", {999}, true}),
    [](const ::testing::TestParamInfo<ReplyBoundCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The record bound of one reply: a printer that keeps sending records that
// carry no text (empty text records, records of an unknown kind, end markers
// without a block) and never the final one is cut off at the bound.

struct RecordBoundCase {
    const char* name;
    Bytes record;
    std::size_t count;   // records of that kind, then nothing more ...
    bool finalRecord;    // ... or the final record after them
};

class ReplyRecordBound : public ::testing::TestWithParam<RecordBoundCase> {};

TEST_P(ReplyRecordBound, APrinterThatNeverEndsTheReplyIsCutOffAtTheRecordBound)
{
    constexpr std::size_t Bound = 50;
    std::vector<Bytes> transfers(GetParam().count, GetParam().record);
    if (GetParam().finalRecord)
        transfers.push_back(Header(vantrel::maa::FinalRecord, 0, 0));

    BoundedReply reply = ReadBoundedReply(transfers, vantrel::maa::MaxReplyBytes, Bound);
    if (GetParam().finalRecord) {
        EXPECT_EQ(reply.status, 1) << reply.message;
        EXPECT_EQ(reply.lines, LineList{});
        EXPECT_EQ(reply.reads.size(), transfers.size());
    } else {
        EXPECT_EQ(reply.status, 0);
        EXPECT_EQ(reply.message, vantrel::maa::ResponseReadFail);
        EXPECT_EQ(reply.lines, LineList{"old"});
        // One header read per record up to the bound; none after it, although the printer has more.
        EXPECT_EQ(reply.reads, std::vector<std::size_t>(Bound, 12u));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pin, ReplyRecordBound,
    ::testing::Values(RecordBoundCase{"EmptyTextRecords", Header(vantrel::maa::TextRecord, 0, 0), 80, false},
                      RecordBoundCase{"UnknownKind", Header(7, 0, 0), 80, false},
                      RecordBoundCase{"EndMarkers", Header(0x232425A0, 0, 0), 80, false},
                      RecordBoundCase{"FinalRecordIsTheLastWithinTheBound", Header(vantrel::maa::TextRecord, 0, 0), 49, true}),
    [](const ::testing::TestParamInfo<RecordBoundCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Device-ID byte order: which reading of the 2-byte length prefix wins.

struct ByteOrderCase {
    const char* name;
    Bytes answer;
    std::string expected;
};

Bytes Answer(uint8_t first, uint8_t second, const std::string& text, std::size_t total)
{
    Bytes bytes;
    bytes.reserve(std::max(total, text.size() + 2));
    bytes.push_back(first);
    bytes.push_back(second);
    for (char c : text)
        bytes.push_back(uint8_t(c));
    while (bytes.size() < total)
        bytes.push_back(uint8_t('Z'));
    return bytes;
}

class DeviceIdByteOrder : public ::testing::TestWithParam<ByteOrderCase> {};

TEST_P(DeviceIdByteOrder, LengthPrefixReading)
{
    EmulatedHarness harness;
    EmulatorConfig config;
    config.rawDeviceIdSet = true;
    config.rawDeviceId = GetParam().answer;
    // The printer's own answer, over USB: the kernel driver keeps no copy.
    harness.AddPrinter(config).HostDriver().SetKeepsDeviceId(false);
    SilentSink messages;
    ParameterStore store;
    DeviceLibrary library(&harness.Bus(), messages, Diagnostics::Silent());
    ASSERT_TRUE(library.Initialise());
    ASSERT_EQ(library.ProbePrinter(), 0);
    EXPECT_EQ(library.DeviceId(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Pin, DeviceIdByteOrder,
    ::testing::Values(
        // 00 04 over 1024 bytes: big-endian 4 and little-endian 1024 both fit;
        // the big-endian reading (the standard one) wins: two characters.
        ByteOrderCase{"BothFitBigEndianWins", Answer(0x00, 0x04, "AB", 1024), "AB"},
        // 00 0A over 200 bytes: only big-endian (10) fits (little-endian 2560).
        ByteOrderCase{"OnlyBigEndianFits", Answer(0x00, 0x0A, "MDL:LX42", 200), "MDL:LX42"},
        // 0A 00: big-endian 2560 does not fit, little-endian 10 does.
        ByteOrderCase{"OnlyLittleEndianFits", Answer(0x0A, 0x00, "MDL:LX42", 200), "MDL:LX42"},
        // FF FF over 12 bytes: neither fits; all that came is taken.
        ByteOrderCase{"NeitherFits", Answer(0xFF, 0xFF, "MDL:LX4200", 12), "MDL:LX4200"}),
    [](const ::testing::TestParamInfo<ByteOrderCase>& info) { return std::string(info.param.name); });

}  // namespace
