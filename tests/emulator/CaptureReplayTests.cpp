// Playing the printer from a capture: answers found by the request, not by
// its place in the run.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "emulator/CaptureReplay.h"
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
    std::optional<CaptureReplay> replay = CaptureReplay::Load(path, error);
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
    EXPECT_FALSE(CaptureReplay::Load(path, error));
    EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
}
