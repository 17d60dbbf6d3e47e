// The window program and vantrel build the printer connection the same way,
// so the same action traces the same way from both.
#include <QLabel>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "app/ToolApplication.h"
#include "app/MainDialog.h"
#include "cli/Vantrel.h"
#include "emulator/EmulatedUsbBus.h"
#include "emulator/PrinterEmulator.h"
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
        if (line.rfind("usb: ", 0) != 0)
            continue;
        if (kept.empty() && line.rfind("usb: kernel-device-id", 0) != 0)
            continue;
        // "... LIBUSB_SUCCESS 0.473 ms": the time is the last word before " ms".
        std::string untimed = line;
        if (untimed.size() > 3 && untimed.compare(untimed.size() - 3, 3, " ms") == 0)
            untimed.erase(untimed.rfind(' ', untimed.size() - 4));
        kept.push_back(untimed);
    }
    return kept;
}
}  // namespace

TEST(Trace, TheWindowAndVantrelTraceTheStartUpReadAlike)
{
    std::vector<std::string> window;
    {
        PrinterEmulator printer(DemoPrinterConfig());
        auto bus = std::make_unique<EmulatedUsbBus>();
        bus->Attach(printer);
        FakePrompter prompter;
        ConnectionSettings settings{std::nullopt, [&window](const std::string& line) { window.push_back(line); },
                                    Diagnostics::Silent()};
        ToolApplication app(std::move(bus), prompter, [](int) {}, std::move(settings));
        ASSERT_TRUE(app.Library().Initialise());
        MainDialog dialog(app);
        ASSERT_TRUE(dialog.OnInitDialog());
        dialog.DestroyWindow();
    }

    std::vector<std::string> commandLine;
    {
        PrinterEmulator printer(DemoPrinterConfig());
        EmulatedUsbBus bus;
        bus.Attach(printer);
        std::ostringstream out, err;
        vantrel::cli::Environment environment{&bus, out, err, false};
        ASSERT_EQ(vantrel::cli::RunVantrel({"--trace", "info"}, environment), 0) << err.str();
        std::istringstream lines(err.str());
        for (std::string line; std::getline(lines, line);)
            commandLine.push_back(line);
    }

    std::vector<std::string> fromWindow = FromTheProbeOn(window);
    ASSERT_GT(fromWindow.size(), 40u);
    EXPECT_EQ(FromTheProbeOn(commandLine), fromWindow);
    auto count = [&](const char* kind) {
        return std::count_if(fromWindow.begin(), fromWindow.end(),
                             [kind](const std::string& line) { return line.rfind(kind, 0) == 0; });
    };
    EXPECT_EQ(count("usb: kernel-device-id"), 1);  // the probe's: it claims nothing
    EXPECT_EQ(count("usb: claim"), 1);             // the read's
    EXPECT_EQ(count("usb: release"), 1);
    EXPECT_GT(count("usb: open-held"), 10);
}
