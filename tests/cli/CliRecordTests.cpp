// vantrel --record FILE: the capture of a run, as usbmon would give it.
#include <cstdio>
#include <string>
#include <vector>

#include "CliHarness.h"
#include "emulator/CaptureReplay.h"
#include "emulator/CaptureFile.h"
#ifndef _WIN32
#include "support/ShellCommand.h"
#endif

using vantrel::emulator::EmulatorFaults;
using vantrel::emulator::PrinterEmulator;
using vantrel::link::Bytes;
using vantrel::link::CapturedEvent;
using vantrel::emulator::ReadUsbCapture;
using vantrel::link::UsbErrorIo;
using vantrel::link::UsbErrorNoDevice;
using vantrel::link::UsbErrorTimeout;
using vantrel::link::UsbResult;
namespace mon = vantrel::link::usbmon;

namespace {
// A capture that cannot be read is a non-fatal failure reported with the reader's message; the
// caller then gets no events.
std::vector<CapturedEvent> ReadCapture(const std::string& path)
{
    std::vector<CapturedEvent> events;
    std::string error;
    EXPECT_TRUE(ReadUsbCapture(path, events, error)) << error;
    return events;
}

// The data of every bulk OUT submission, in order: what went to the printer.
std::vector<Bytes> OutPayloads(const std::vector<CapturedEvent>& events)
{
    // Collects bulk submissions whose endpoint lacks the IN bit. OUT data travel with the
    // submission, so this is exactly what the host sent.
    std::vector<Bytes> out;
    for (const CapturedEvent& event : events)
        if (event.header.type == mon::Submission && event.header.transferType == mon::TransferBulk &&
            !(event.header.endpoint & mon::EndpointIn))
            out.push_back(event.data);
    return out;
}
}  // namespace

TEST_F(CliTest, RecordWritesEveryTransferWithItsSubmissionAndCompletion)
{
    PrinterEmulator& printer = harness.AddPrinter();
    // With the device ID no longer kept by the host driver, the ID request goes to the emulator
    // over USB and so appears in the capture.
    printer.HostDriver().SetKeepsDeviceId(false);  // the probe asks the printer itself
    CliRun run = Vantrel({"--record", Path("run.pcap"), "info"});
    ASSERT_EQ(run.status, 0) << run.err;

    const std::vector<CapturedEvent> events = ReadCapture(Path("run.pcap"));
    // Each request the printer logged yields exactly two events: its submission and its
    // completion.
    ASSERT_EQ(events.size(), 2 * printer.Requests().size());
    // The one control request of the run first: the device ID, its setup
    // packet in the submission and the printer's answer in the completion.
    const mon::Header& idAsked = events[0].header;
    EXPECT_EQ(idAsked.transferType, mon::TransferControl);
    EXPECT_EQ(idAsked.endpoint, mon::EndpointIn);
    EXPECT_EQ(idAsked.flagSetup, mon::SetupPresent);
    // Bytes 6 and 7 of the setup packet hold the requested length, low byte first, and must equal
    // the header's length.
    EXPECT_EQ(Bytes(idAsked.setup, idAsked.setup + 4), (Bytes{0xA1, 0x00, 0x00, 0x00}));
    EXPECT_EQ(idAsked.setup[6] | idAsked.setup[7] << 8, static_cast<int>(idAsked.length));
    const std::string deviceId = printer.Config().deviceId;
    // The first two bytes of the answer are skipped; the rest is the printer's device ID text.
    EXPECT_EQ(std::string(events[1].data.begin() + 2, events[1].data.end()), deviceId);

    // Events are checked in pairs, which assumes each submission is followed at once by its own
    // completion.
    for (std::size_t i = 0; i < events.size(); i += 2) {
        const mon::Header& submitted = events[i].header;
        const mon::Header& completed = events[i + 1].header;
        SCOPED_TRACE("transfer " + std::to_string(i / 2));
        EXPECT_EQ(submitted.type, mon::Submission);
        EXPECT_EQ(completed.type, mon::Completion);
        EXPECT_EQ(submitted.id, completed.id);
        EXPECT_EQ(submitted.status, mon::StatusInProgress);
        EXPECT_EQ(completed.status, 0);
        EXPECT_EQ(submitted.endpoint, completed.endpoint);
        // The single emulated printer is always captured as bus 1, device 2.
        EXPECT_EQ(submitted.bus, 1);
        EXPECT_EQ(submitted.device, 2);
        EXPECT_LE(std::make_pair(submitted.seconds, submitted.microseconds),
                  std::make_pair(completed.seconds, completed.microseconds));
        // Pair 0 is the control request checked above; every later pair is bulk on 0x81 (IN) or
        // 0x01 (OUT).
        if (i == 0)
            continue;
        const bool in = submitted.endpoint & mon::EndpointIn;
        EXPECT_EQ(submitted.endpoint, in ? 0x81 : 0x01);
        // OUT data go with the submission, IN data with the completion.
        EXPECT_EQ(in ? submitted.flagData : completed.flagData, in ? mon::DataInComing : mon::DataOutGone);
        // The event of the pair that carries no data must be empty.
        EXPECT_EQ(in ? events[i].data.size() : events[i + 1].data.size(), 0u);
        // The captured length equals the transfer length, so no data were cut short in the
        // capture.
        EXPECT_EQ((in ? completed : submitted).capturedLength, (in ? completed : submitted).length);
    }
    EXPECT_EQ(OutPayloads(events), printer.OutTransfers());
}

TEST_F(CliTest, RecordKeepsWhatBecameOfAFailedTransfer)
{
    struct Case {
        const char* name;
        EmulatorFaults faults;
        UsbResult result;
    };
    EmulatorFaults timeout, io, gone;
    // The chained assignment gives each fault struct its one fault at 3; then events[7] is the
    // completion of the pair that starts at events[6].
    timeout.timeoutAt = io.failAt = gone.unplugFrom = 3;
    for (const Case& c : {Case{"time-out", timeout, UsbErrorTimeout}, Case{"I/O error", io, UsbErrorIo},
                          Case{"unplugged", gone, UsbErrorNoDevice}}) {
        SCOPED_TRACE(c.name);
        // Printers and bus are cleared so each case runs against one fresh printer. failed.pcap is
        // overwritten, and the run's status is not checked because the run is meant to fail.
        harness.printers.clear();
        harness.bus.DetachAll();
        PrinterEmulator& printer = harness.AddPrinter();
        printer.SetFaults(c.faults);
        Vantrel({"--record", Path("failed.pcap"), "info"});
        const std::vector<CapturedEvent> events = ReadCapture(Path("failed.pcap"));
        ASSERT_GT(events.size(), 7u);
        EXPECT_EQ(events[7].header.type, mon::Completion);
        // StatusOf and ResultOf must map both ways, so the recorded status converts back to the
        // same UsbResult.
        EXPECT_EQ(events[7].header.status, mon::StatusOf(c.result));
        EXPECT_EQ(mon::ResultOf(events[7].header.status), c.result);
        EXPECT_EQ(OutPayloads(events), printer.OutTransfers());
    }
}

TEST_F(CliTest, ARecordingThatCannotBeWrittenSendsNothing)
{
    PrinterEmulator& printer = harness.AddPrinter();
    const std::string path = Path("no-such-folder/run.pcap");
    CliRun run = Vantrel({"--record", path, "info"});
    // The record file is opened before any printer is touched: usage error, the system's message,
    // and no requests at all.
    EXPECT_EQ(run.status, vantrel::cli::BadUsage);
    EXPECT_EQ(run.err, "vantrel: cannot record to " + path + ": No such file or directory\n");
    EXPECT_TRUE(printer.Requests().empty());
}

#ifndef _WIN32
// A packet analyser reads the capture and finds in it what the printer received.
TEST_F(CliTest, TsharkShowsTheOutPayloadsThePrinterReceived)
{
    // The test is skipped where tshark is not installed.
    if (RunShell("command -v tshark").status != 0)
        GTEST_SKIP() << "tshark is not installed";
    PrinterEmulator& printer = harness.AddPrinter();
    ASSERT_EQ(Vantrel({"--record", Path("run.pcap"), "backup", Path("office")}).status, 0);

    // The filter keeps bulk (0x03), OUT (direction 0) submissions ('S'), and prints each one's
    // data as one line of hex.
    ShellOutcome shown = RunShell("tshark -r '" + Path("run.pcap") +
                                  "' -Y \"usb.transfer_type == 0x03 && usb.endpoint_address.direction == 0 && "
                                  "usb.urb_type == 'S'\" -T fields -e usb.capdata 2>/dev/null");
    ASSERT_EQ(shown.status, 0);
    std::string expected;
    // The expected text is lowercase two-digit hex for every byte, one transfer per line, in the
    // order the printer received them.
    for (const Bytes& transfer : printer.OutTransfers()) {
        for (uint8_t byte : transfer) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02x", byte);
            expected += hex;
        }
        expected += '\n';
    }
    EXPECT_EQ(shown.out, expected);
}
#endif

// A printer played from the capture of a run answers as the recorded one did.
TEST_F(CliTest, AReplayedPrinterAnswersAsTheRecordedOne)
{
    // The recorded printer's data differ from the demo printer's, so anything the replay returns
    // that matches them can only come from the capture.
    vantrel::emulator::EmulatorConfig recordedConfig;
    recordedConfig.deviceId = "MFG:Vantrel;CMD:MAA;MDL:Recorded One;CLS:PRINTER;";
    recordedConfig.serialNumber = "REC0000000000001";
    recordedConfig.ipAddress = "10.20.30.40";
    recordedConfig.reports[1] = {"Network line 1", "Network line 2"};
    PrinterEmulator& recorded = harness.AddPrinter(recordedConfig);
    recorded.HostDriver().SetKeepsDeviceId(false);  // the device ID goes over USB, into the capture
    CliRun original = Vantrel({"--record", Path("run.pcap"), "info", "--json"});
    ASSERT_EQ(original.status, 0) << original.err;

    harness.printers.clear();
    harness.bus.DetachAll();
    // player starts with the demo data; PlayBack makes it answer from the loaded capture instead.
    PrinterEmulator& player = harness.AddPrinter();  // the demo printer's data, none of the recorded one's
    std::string error;
    std::optional<vantrel::emulator::CaptureReplay> loaded =
        vantrel::emulator::LoadCaptureReplay(Path("run.pcap"), "", error);
    ASSERT_TRUE(loaded) << error;
    // The replay is shared so that FirstUnmatched can still be read from it after the runs.
    auto replay = std::make_shared<vantrel::emulator::CaptureReplay>(std::move(*loaded));
    vantrel::emulator::PlayBack(player, replay);

    CliRun replayed = Vantrel({"info", "--json"});
    EXPECT_EQ(replayed.status, 0) << replayed.err;
    EXPECT_EQ(replayed.out, original.out);
    EXPECT_NE(replayed.out.find("REC0000000000001"), std::string::npos) << replayed.out;
    EXPECT_NE(replayed.out.find("Recorded One"), std::string::npos) << replayed.out;
    // An empty FirstUnmatched means every request of the replayed run was found in the capture.
    EXPECT_EQ(replay->FirstUnmatched(), "");

    // A request the capture does not hold gets no answer, and is named.
    CliRun set = Vantrel({"set", "--serial", "NEWSERIAL"});
    EXPECT_NE(set.status, 0);
    EXPECT_EQ(replay->FirstUnmatched().rfind("the script command ", 0), 0u) << replay->FirstUnmatched();
    EXPECT_NE(replay->FirstUnmatched().find("NEWSERIAL"), std::string::npos) << replay->FirstUnmatched();
}
