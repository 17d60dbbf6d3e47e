// The capture of a run: written packet by packet, and read back with every
// unfit file refused in words that name it.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "link/PipeTransport.h"
#include "link/UsbCapture.h"
#include "emulator/CaptureFile.h"
#include "maa/MaaSession.h"
#include "params/InformationQueries.h"
#include "store/ParameterStore.h"
#include "support/EmulatedHarness.h"

using vantrel::link::Bytes;
using vantrel::link::CapturedEvent;
using vantrel::link::Diagnostics;
using vantrel::link::PipeTransport;
using vantrel::emulator::ReadUsbCapture;
using vantrel::link::UsbCapture;
using vantrel::maa::MaaSession;
namespace mon = vantrel::link::usbmon;

namespace {
// Fixture that gives each test its own temporary folder, named after the test, and a harness with
// one emulated printer already on the bus.
class UsbCaptureTest : public ::testing::Test {
protected:
    UsbCaptureTest()
        : folder_(std::filesystem::temp_directory_path() /
                  ("vantrel-capture-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())))
    {
        std::filesystem::create_directories(folder_);
        harness.AddPrinter();
    }
    // Recording is detached before the folder is removed, so the capture file is closed by the
    // time remove_all deletes it.
    ~UsbCaptureTest() override
    {
        harness.bus.SetRecording(nullptr);  // closes the file: Windows removes no open file
        std::filesystem::remove_all(folder_);
    }

    // The same string goes to ReadUsbCapture and into the expected error prefix, so native
    // separators from make_preferred keep the two equal.
    std::string Path(const std::string& name) const { return (folder_ / name).make_preferred().string(); }

    // A failed create is reported with its error text but does not stop the test; the recording is
    // set to whatever Create returned.
    std::shared_ptr<UsbCapture> Record(const std::string& path)
    {
        std::string error;
        std::shared_ptr<UsbCapture> capture = UsbCapture::Create(path, error);
        EXPECT_TRUE(capture) << error;
        harness.bus.SetRecording(capture);
        return capture;
    }
    static Bytes ReadBytes(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The stream opens in truncating mode, so each case fully replaces bad.pcap, and an empty
    // Bytes leaves a zero-length file.
    static void WriteBytes(const std::string& path, const Bytes& bytes)
    {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    EmulatedHarness harness;

private:
    std::filesystem::path folder_;
};
}  // namespace

// Reading the file back while the recorder still has it open shows that every packet is on disk
// once it has happened, not only when the capture is closed.
TEST_F(UsbCaptureTest, EachPacketIsInTheFileAsSoonAsItHappens)
{
    std::shared_ptr<UsbCapture> capture = Record(Path("live.pcap"));
    PipeTransport link(harness.bus, Diagnostics::Silent());
    MaaSession session(link);
    ASSERT_TRUE(session.Start());

    // The recorder still holds the file open, as it would in a run that is
    // killed now: what is there opens, whole.
    std::vector<CapturedEvent> events;
    std::string error;
    ASSERT_TRUE(ReadUsbCapture(Path("live.pcap"), events, error)) << error;
    // events[0] is the OUT submission carrying the bytes the printer received, and events[3] is
    // the IN completion carrying the acknowledgement.
    ASSERT_EQ(events.size(), 4u);  // the start frame out, its answer in
    EXPECT_EQ(events[0].data, harness.printers[0]->OutTransfers().at(0));
    EXPECT_EQ(events[3].header.type, mon::Completion);
    EXPECT_FALSE(events[3].data.empty());
    EXPECT_EQ(capture->Failure(), "");
}

TEST_F(UsbCaptureTest, AnUnfitCaptureIsRefusedNamingTheFileAndTheFault)
{
    Record(Path("good.pcap"));
    {
        PipeTransport link(harness.bus, Diagnostics::Silent());
        MaaSession session(link);
        vantrel::store::ParameterStore store;
        vantrel::params::InformationQueries(session, store).ReadAtStartup();
    }
    // Detaching closes good.pcap, so the bytes read next are the whole capture.
    harness.bus.SetRecording(nullptr);
    const Bytes good = ReadBytes(Path("good.pcap"));
    std::vector<CapturedEvent> events;
    std::string error;
    ASSERT_TRUE(ReadUsbCapture(Path("good.pcap"), events, error)) << error;
    ASSERT_GT(events.size(), 8u);

    // The first IN submission asks for one byte only: its reply is too long.
    Bytes overLong = good;
    // Walks the records after the file header: each pcap record header is followed by a usbmon
    // header and then capturedLength bytes. The first IN submission's requested length becomes 1,
    // so its 8-byte completion is too long.
    for (std::size_t at = sizeof(mon::PcapFileHeader); at < overLong.size();) {
        mon::PcapRecordHeader record;
        mon::Header header;
        std::memcpy(&record, &overLong[at], sizeof record);
        std::memcpy(&header, &overLong[at + sizeof record], sizeof header);
        if (header.type == mon::Submission && (header.endpoint & mon::EndpointIn)) {
            header.length = 1;
            std::memcpy(&overLong[at + sizeof record], &header, sizeof header);
            break;
        }
        at += sizeof record + record.capturedLength;
    }
    Bytes otherLink = good;
    // Offset 20 is where the classic pcap file header keeps its link type; the expected fault
    // shows it read back as 1.
    otherLink[20] = 1;  // Ethernet
    const std::string text = "not a capture at all, just some text";

    // Dropping the last 3 bytes cuts the final packet, so the fault names packet events.size().
    // Ten bytes is less than the file header.
    struct Case {
        const char* name;
        Bytes bytes;
        std::string fault;
    } cases[] = {
        {"empty", {}, "empty, not a capture"},
        {"cut in the file header", Bytes(good.begin(), good.begin() + 10),
         "cut off in the file header ("},
        {"cut mid-packet", Bytes(good.begin(), good.end() - 3),
         "cut off in the middle of packet " + std::to_string(events.size()) + " ("},
        {"another link type", otherLink,
         "link type 1, not USB as usbmon gives it (link type 220, LINKTYPE_USB_LINUX_MMAPPED)"},
        {"no pcap file", Bytes(text.begin(), text.end()), "not a pcap or pcapng capture"},
        {"an over-long reply", overLong, "packet 4: a reply of 8 bytes to a transfer that asked for 1"},
    };
    // events and error are reused from the good read; every case must fail on its own file.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Path("bad.pcap");
        WriteBytes(path, c.bytes);
        EXPECT_FALSE(ReadUsbCapture(path, events, error));
        // After the fault, libpcap's own words where it found it.
        EXPECT_THAT(error, ::testing::StartsWith(path + ": " + c.fault));
    }
}
