// Playing the printer from a capture: answers found by the request, not by
// its place in the run.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "backup/BackupFile.h"
#include "emulator/CaptureReplay.h"
#include "emulator/PrinterEmulator.h"
#include "link/PipeTransport.h"
#include "maa/MaaSession.h"
#include "params/InformationQueries.h"
#include "store/ParameterStore.h"
#include "support/EmulatedHarness.h"
#include "link/UsbCapture.h"

using vantrel::emulator::CaptureReplay;
using vantrel::link::Bytes;
using vantrel::link::PrinterInterfaceInfo;
using vantrel::link::UsbCapture;
using vantrel::link::UsbErrorTimeout;
using vantrel::link::UsbOk;

namespace {
Bytes B(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// A capture of requests, each followed by the IN transfers that answered it.
class RecordedRun {
public:
    explicit RecordedRun(const std::string& path)
    {
        std::string error;
        capture_ = UsbCapture::Create(path, error);
        EXPECT_TRUE(capture_) << error;
    }
    // The transfers from now on are those of device `device` on bus 1.
    RecordedRun& Device(uint8_t device)
    {
        where_.busNumber = 1;
        where_.deviceAddress = device;
        return *this;
    }
    RecordedRun& DeviceId(const std::string& id)
    {
        const Bytes data = B(id);
        const auto id_ = capture_->Submitted(UsbCapture::Transfer::DeviceId, where_, nullptr, 1023);
        capture_->Completed(id_, UsbCapture::Transfer::DeviceId, where_, UsbOk, data.data(), int(data.size()));
        return *this;
    }
    RecordedRun& Out(const std::string& request)
    {
        const Bytes data = B(request);
        const auto id = capture_->Submitted(UsbCapture::Transfer::BulkOut, where_, data.data(), int(data.size()));
        capture_->Completed(id, UsbCapture::Transfer::BulkOut, where_, UsbOk, nullptr, int(data.size()));
        return *this;
    }
    RecordedRun& In(const std::string& answer, vantrel::link::UsbResult result = UsbOk)
    {
        const Bytes data = B(answer);
        const auto id = capture_->Submitted(UsbCapture::Transfer::BulkIn, where_, nullptr, 64);
        capture_->Completed(id, UsbCapture::Transfer::BulkIn, where_, result, data.data(), int(data.size()));
        return *this;
    }

private:
    std::shared_ptr<UsbCapture> capture_;
    PrinterInterfaceInfo where_;
};
}  // namespace

TEST(CaptureReplay, AnswersEachRequestAsRecordedWhateverItsPlace)
{
    const std::string path = (std::filesystem::temp_directory_path() / "vantrel-replay-test.pcap").string();
    RecordedRun(path)
        .Out("START")
        .In("ack")
        .Out("Ask(\"A\")\n")
        .In("", UsbErrorTimeout)  // a read that timed out brought nothing
        .In("a1")
        .In("a2")
        .Out("Ask(\"B\")\n")
        .In("b")
        .Out("Ask(\"A\")\n")
        .In("a again");
    std::string error;
    std::optional<CaptureReplay> replay = vantrel::emulator::LoadCaptureReplay(path, "", error);
    ASSERT_TRUE(replay) << error;

    using Answer = std::optional<std::vector<Bytes>>;
    EXPECT_EQ(replay->Answer(B("Ask(\"B\")\n")), Answer({B("b")}));
    EXPECT_EQ(replay->Answer(B("Ask(\"A\")\n")), Answer({B("a1"), B("a2")}));
    EXPECT_EQ(replay->Answer(B("Ask(\"A\")\n")), Answer({B("a again")}));
    EXPECT_EQ(replay->Answer(B("Ask(\"A\")\n")), Answer({B("a again")}));  // the last again
    EXPECT_EQ(replay->Answer(B("START")), Answer({B("ack")}));
    EXPECT_EQ(replay->FirstUnmatched(), "");

    EXPECT_EQ(replay->Answer(B("Ask(\"C\")\n")), std::nullopt);
    EXPECT_EQ(replay->Answer(B("\x1b\x01")), std::nullopt);
    EXPECT_EQ(replay->FirstUnmatched(), "the script command Ask(\"C\")");
    EXPECT_EQ(CaptureReplay::Describe(B("\x1bwMAA")), "the bytes 1b 77 4d 41 41");
    std::filesystem::remove(path);
}

TEST(CaptureReplay, AnUnfitCaptureIsNamed)
{
    std::string error;
    const std::string path = (std::filesystem::temp_directory_path() / "vantrel-no-such-capture.pcap").string();
    EXPECT_FALSE(vantrel::emulator::LoadCaptureReplay(path, "", error));
    EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
}

// A capture of a whole bus, as usbmon gives it: the printer is the device
// that asked for its device ID, or the one the user names; the other
// devices' transfers are no answers.
TEST(CaptureReplay, PicksThePrintersTransfersOutOfABusCapture)
{
    const std::string folder = ::testing::TempDir();
    const std::string bus = folder + "/bus.pcap", twoPrinters = folder + "/two-printers.pcap";
    RecordedRun(bus)
        .Device(2).Out("START").In("a disk's sector")
        .Device(3).DeviceId("\x00\x0bMFG:Vantrel;").Out("START").In("ack")
        .Device(2).Out("STOP").In("the disk again");
    RecordedRun(twoPrinters)
        .Device(3).DeviceId("\x00\x05MDL:A").Out("START").In("a")
        .Device(4).DeviceId("\x00\x05MDL:B").Out("START").In("b");
    using Answer = std::optional<std::vector<Bytes>>;
    std::string error;

    std::optional<CaptureReplay> replay = vantrel::emulator::LoadCaptureReplay(bus, "", error);
    ASSERT_TRUE(replay) << error;
    EXPECT_EQ(replay->Answer(B("START")), Answer({B("ack")}));
    EXPECT_EQ(replay->Answer(B("STOP")), std::nullopt);
    EXPECT_EQ(replay->DeviceId(), B("\x00\x0bMFG:Vantrel;"));

    // pcapng, as dumpcap writes it, where editcap is there to make one.
    const std::string pcapng = folder + "/bus.pcapng";
    if (std::system(("editcap -F pcapng " + bus + " " + pcapng + " 2>/dev/null").c_str()) == 0) {
        replay = vantrel::emulator::LoadCaptureReplay(pcapng, "", error);
        ASSERT_TRUE(replay) << error;
        EXPECT_EQ(replay->Answer(B("START")), Answer({B("ack")}));
    }

    EXPECT_FALSE(vantrel::emulator::LoadCaptureReplay(twoPrinters, "", error));
    EXPECT_EQ(error, twoPrinters + ": holds the transfers of several printers (devices 1.3, 1.4); choose one with "
                                   "--device BUS.DEV");
    replay = vantrel::emulator::LoadCaptureReplay(twoPrinters, "1.4", error);
    ASSERT_TRUE(replay) << error;
    EXPECT_EQ(replay->Answer(B("START")), Answer({B("b")}));
    EXPECT_FALSE(vantrel::emulator::LoadCaptureReplay(twoPrinters, "1.9", error));
    EXPECT_EQ(error, twoPrinters + ": holds no transfers of device 1.9 (it holds devices 1.3, 1.4)");
    EXPECT_FALSE(vantrel::emulator::LoadCaptureReplay(CAPTURE_FIXTURE_DIR "/usbmon-info.pcap", "1.1", error));
    EXPECT_EQ(error, CAPTURE_FIXTURE_DIR "/usbmon-info.pcap: device 1.1 made no bulk transfers, so it is no printer "
                                        "to play (devices with bulk transfers: 1.2)");
    EXPECT_FALSE(vantrel::emulator::LoadCaptureReplay(twoPrinters, "1-4", error));
    EXPECT_EQ(error, "--device 1-4: not a device as BUS.DEV (\"1.3\": bus 1, device 3)");
}

namespace {
// What a start-up read gets from `printer`, as a backup holds it.
vantrel::backup::BackupRecord ReadAtStartup(vantrel::emulator::PrinterEmulator& printer, EmulatedHarness& harness)
{
    vantrel::link::PipeTransport link(harness.bus, vantrel::link::Diagnostics::Silent());
    vantrel::maa::MaaSession session(link);
    vantrel::store::ParameterStore store;
    store.deviceId = printer.Config().deviceId;
    vantrel::params::InformationQueries(session, store).ReadAtStartup();
    return vantrel::backup::RecordFromStore(store);
}
}  // namespace

// A capture the kernel's usbmon made of a real bus (tcpdump, during `vantrel
// info` against the printer gadget): the root hub's transfers beside the
// printer's, and the device ID only as usblp asked for it when it took the
// printer back. Played back, the read gets what the printer gave then.
TEST(CaptureReplay, AUsbmonCaptureOfARealBusPlaysBack)
{
    std::string error;
    std::optional<CaptureReplay> replay =
        vantrel::emulator::LoadCaptureReplay(CAPTURE_FIXTURE_DIR "/usbmon-info.pcap", "", error);
    ASSERT_TRUE(replay) << error;
    ASSERT_TRUE(replay->DeviceId());
    const std::string id(replay->DeviceId()->begin() + 2, replay->DeviceId()->end());
    EXPECT_EQ(id.rfind("MFG:Vantrel;", 0), 0u) << id;

    EmulatedHarness recorded, played;
    auto shared = std::make_shared<CaptureReplay>(std::move(*replay));
    vantrel::emulator::PrinterEmulator& stranger = played.AddPrinter();  // a blank printer made the recorded one
    vantrel::emulator::PlayBack(stranger, shared);
    const vantrel::backup::BackupRecord got = ReadAtStartup(stranger, played);
    EXPECT_FALSE(got.parameterBlock.empty());
    EXPECT_FALSE(got.errorLogLines.empty());
    EXPECT_EQ(got, ReadAtStartup(recorded.AddPrinter(vantrel::emulator::DemoPrinterConfig()), recorded));
    EXPECT_EQ(shared->FirstUnmatched(), "");
}
