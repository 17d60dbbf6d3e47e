// The window program and vantrel build the printer connection the same way,
// so the same action traces, and records, the same way from both.
#include <QLabel>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "app/ToolApplication.h"
#include "app/MainDialog.h"
#include "cli/Vantrel.h"
#include "emulator/EmulatedUsbBus.h"
#include "emulator/PrinterEmulator.h"
#include "link/UsbCapture.h"
#include "emulator/CaptureFile.h"
#include "support/FakePrompter.h"

using vantrel::app::ToolApplication;
using vantrel::app::MainDialog;
using vantrel::emulator::DemoPrinterConfig;
using vantrel::emulator::EmulatedUsbBus;
using vantrel::emulator::PrinterEmulator;
using vantrel::link::ConnectionSettings;
using vantrel::link::Diagnostics;

namespace {
// The trace lines from the probe on (its device ID from the kernel driver's
// copy, then the read), each without its time.
std::vector<std::string> FromTheProbeOn(const std::vector<std::string>& lines)
{
    std::vector<std::string> kept;
    for (const std::string& line : lines) {
        // rfind with a start position of 0 only looks at the beginning of the line, so it works as
        // a starts-with test; lines without the "usb: " prefix are never kept.
        if (line.rfind("usb: ", 0) != 0)
            continue;
        // While nothing is kept yet, every usb line before the first kernel-device-id line is
        // dropped; after that first one, kept is non-empty and every later usb line passes.
        if (kept.empty() && line.rfind("usb: kernel-device-id", 0) != 0)
            continue;
        // "... LIBUSB_SUCCESS 0.473 ms": the time is the last word before " ms".
        std::string untimed = line;
        // Example: "usb: claim LIBUSB_SUCCESS 0.473 ms" ends in " ms", and rfind from size - 4
        // (the "3") finds the space before "0.473"; erasing from there leaves "usb: claim
        // LIBUSB_SUCCESS". The size check keeps compare inside the string.
        if (untimed.size() > 3 && untimed.compare(untimed.size() - 3, 3, " ms") == 0)
            untimed.erase(untimed.rfind(' ', untimed.size() - 4));
        kept.push_back(untimed);
    }
    return kept;
}
}  // namespace

TEST(Trace, TheWindowAndVantrelTraceTheStartUpReadAlike)
{
    // Filled by the trace callback below and declared outside the block, so the lines outlive the
    // app and emulator that produced them.
    std::vector<std::string> window;
    {
        PrinterEmulator printer(DemoPrinterConfig());
        auto bus = std::make_unique<EmulatedUsbBus>();
        bus->Attach(printer);
        FakePrompter prompter;
        // The second setting is the trace sink: each line the window's connection traces is
        // appended to window, one call per line.
        ConnectionSettings settings{std::nullopt, [&window](const std::string& line) { window.push_back(line); },
                                    Diagnostics::Silent()};
        ToolApplication app(std::move(bus), prompter, [](int) {}, std::move(settings));
        ASSERT_TRUE(app.Library().Initialise());
        MainDialog dialog(app);
        ASSERT_TRUE(dialog.OnInitDialog());
        // Leaving the block destroys dialog, app and printer in reverse order before the
        // comparison starts.
        dialog.DestroyWindow();
    }

    std::vector<std::string> commandLine;
    {
        PrinterEmulator printer(DemoPrinterConfig());
        EmulatedUsbBus bus;
        bus.Attach(printer);
        // vantrel writes its trace to err and the command's normal output to out.
        std::ostringstream out, err;
        vantrel::cli::Environment environment{&bus, out, err, false};
        // The info command run with tracing must exit with 0; on failure err is printed with the
        // assertion.
        ASSERT_EQ(vantrel::cli::RunVantrel({"--trace", "info"}, environment), 0) << err.str();
        // The trace text is split at newlines so it has the same one-entry-per-line form as the
        // window's callback list.
        std::istringstream lines(err.str());
        for (std::string line; std::getline(lines, line);)
            commandLine.push_back(line);
    }

    std::vector<std::string> fromWindow = FromTheProbeOn(window);
    // More than 40 lines guard against the equality passing on two nearly empty traces.
    ASSERT_GT(fromWindow.size(), 40u);
    EXPECT_EQ(FromTheProbeOn(commandLine), fromWindow);
    // Counts the window's kept lines that start with the given prefix; the two traces are already
    // equal, so the counts hold for both.
    auto count = [&](const char* kind) {
        return std::count_if(fromWindow.begin(), fromWindow.end(),
                             [kind](const std::string& line) { return line.rfind(kind, 0) == 0; });
    };
    EXPECT_EQ(count("usb: kernel-device-id"), 1);  // the probe's: it claims nothing
    EXPECT_EQ(count("usb: claim"), 1);             // the read's
    EXPECT_EQ(count("usb: release"), 1);
    EXPECT_GT(count("usb: open-held"), 10);
}

namespace {
// What a capture says of each transfer, its number and times aside.
std::vector<std::string> Untimed(const std::string& path)
{
    std::vector<vantrel::link::CapturedEvent> events;
    std::string error;
    // A failed read is reported through EXPECT, not ASSERT, so the test goes on with whatever
    // events were read and shows the error text.
    EXPECT_TRUE(vantrel::emulator::ReadUsbCapture(path, events, error)) << error;
    std::vector<std::string> kept;
    for (const auto& event : events) {
        const auto& h = event.header;
        std::ostringstream text;
        // One line per event: type, transfer type, endpoint, status, length and the data bytes;
        // the int casts print those two fields as numbers, and the event's number and times are
        // left out.
        text << h.type << ' ' << int(h.transferType) << ' ' << int(h.endpoint) << ' ' << h.status << ' ' << h.length
             << ' ' << std::string(event.data.begin(), event.data.end());
        kept.push_back(text.str());
    }
    return kept;
}
}  // namespace

TEST(Trace, TheWindowAndVantrelRecordTheStartUpReadAlike)
{
    // Both capture files go in the test framework's temporary folder, under different names.
    const std::string folder = ::testing::TempDir();
    const std::string windowFile = folder + "/window.pcap", commandLineFile = folder + "/vantrel.pcap";
    {
        PrinterEmulator printer(DemoPrinterConfig());
        auto bus = std::make_unique<EmulatedUsbBus>();
        bus->Attach(printer);
        FakePrompter prompter;
        ConnectionSettings settings{std::nullopt, {}, Diagnostics::Silent()};
        std::string error;
        // On failure Create gives a null recording and sets error, which the next assertion
        // prints.
        settings.recording = vantrel::link::UsbCapture::Create(windowFile, error);
        ASSERT_TRUE(settings.recording) << error;
        ToolApplication app(std::move(bus), prompter, [](int) {}, std::move(settings));
        ASSERT_TRUE(app.Library().Initialise());
        MainDialog dialog(app);
        ASSERT_TRUE(dialog.OnInitDialog());
        dialog.DestroyWindow();
    }
    {
        PrinterEmulator printer(DemoPrinterConfig());
        EmulatedUsbBus bus;
        bus.Attach(printer);
        std::ostringstream out, err;
        vantrel::cli::Environment environment{&bus, out, err, false};
        // --record writes the command-line run's capture to its own file while running info.
        ASSERT_EQ(vantrel::cli::RunVantrel({"--record", commandLineFile, "info"}, environment), 0) << err.str();
    }
    // Both captures are read only after their blocks have ended and the objects in them are
    // destroyed.
    const std::vector<std::string> window = Untimed(windowFile);
    EXPECT_GT(window.size(), 40u);
    // Equal lists mean the same transfers in the same order, with the same types, endpoints,
    // statuses, lengths and data.
    EXPECT_EQ(Untimed(commandLineFile), window);
}
