// The line of the main window that says the last read did not complete: it
// lies whole inside the window, wherever the read stopped.
#include <QApplication>
#include <QLabel>
#include <QTabWidget>
#include <chrono>
#include <thread>
#include <gtest/gtest.h>

#include "app/ToolApplication.h"
#include "app/MainDialog.h"
#include "app/PrinterBar.h"
#include "maa/WireFormat.h"
#include "support/FakePrompter.h"
#include "support/GuiHarness.h"
#include "support/HoldingBus.h"
#include "support/WaitForPrinterAction.h"
#include "ui/DialogBuilder.h"

using vantrel::app::ToolApplication;
using vantrel::app::MainDialog;
using vantrel::app::NonClientHeightsFor;
using vantrel::emulator::DemoPrinterConfig;
using vantrel::emulator::EmulatedUsbBus;
using vantrel::emulator::EmulatorFaults;
using vantrel::emulator::PrinterEmulator;
using vantrel::link::ConnectionSettings;
using vantrel::link::Diagnostics;
using vantrel::link::UsbBus;
using vantrel::ui::ControlById;

namespace {
struct Printer {
    std::unique_ptr<UsbBus> Bus()
    {
        auto owned = std::make_unique<EmulatedUsbBus>();
        owned->Attach(printer);
        bus = owned.get();
        return owned;
    }
    PrinterEmulator printer{DemoPrinterConfig()};
    EmulatedUsbBus* bus = nullptr;
    FakePrompter prompter;
    ToolApplication app{Bus(), prompter, [](int) {}, ConnectionSettings{std::nullopt, {}, Diagnostics::Silent()}};
};

EmulatorFaults UnpluggedFrom(int request)
{
    EmulatorFaults faults;
    faults.unplugFrom = request;
    return faults;
}

// The line shows `text` whole, below the buttons, inside the window, with
// the cause in its tool tip and accessible description.
void ExpectWholeInside(const MainDialog& window, const std::string& text)
{
    SCOPED_TRACE(text);
    const QLabel& line = *window.ReadStatus();
    ASSERT_TRUE(line.isVisible());
    EXPECT_EQ(line.text().toStdString(), text);  // not cut short
    EXPECT_EQ(line.accessibleName(), line.text());
    EXPECT_NE(line.toolTip().indexOf("LIBUSB_ERROR_NO_DEVICE"), -1) << line.toolTip().toStdString();
    EXPECT_EQ(line.accessibleDescription(), line.toolTip());

    EXPECT_TRUE(window.rect().contains(line.geometry()))
        << "window " << window.width() << "x" << window.height() << ", line at (" << line.x() << ", " << line.y()
        << ") " << line.width() << "x" << line.height();
    for (int id : {3, 2})  // Refresh, Exit
        EXPECT_GT(line.y(), ControlById(window, id)->geometry().bottom()) << id;
    // Wrapped to its width, the text needs no more room than the line has.
    const QRect needed =
        line.fontMetrics().boundingRect(QRect(0, 0, line.contentsRect().width(), 100000), Qt::TextWordWrap, line.text());
    EXPECT_LE(needed.width(), line.contentsRect().width());
    EXPECT_LE(needed.height(), line.contentsRect().height());
}
}  // namespace

TEST(ReadStatus, TheLineOfAnIncompleteReadLiesWholeInsideTheWindow)
{
    Printer p;
    p.printer.SetFaults(UnpluggedFrom(13));  // while the system report is read
    ASSERT_TRUE(p.app.Library().Initialise());
    MainDialog window(p.app);
    ASSERT_TRUE(window.OnInitDialog());
    ASSERT_TRUE(ShowActive(window));
    const QTabWidget& tabs = *window.Sheet().sheet->GetTabControl();
    const QSize aroundTheSheet(tabs.width() + 20, tabs.height() + NonClientHeightsFor(window).menuBar + 60);

    ExpectWholeInside(window, "The read of the printer did not complete: Reading the system report failed: the "
                              "printer is gone (unplugged or switched off).");
    EXPECT_EQ(window.width(), aroundTheSheet.width());
    EXPECT_GT(window.height(), aroundTheSheet.height());  // grown to hold the line
    // Long enough to wrap: the window is not widened for it.
    EXPECT_GT(window.ReadStatus()->height(), window.ReadStatus()->fontMetrics().height());

    p.bus->PlugIn(p.printer);
    p.printer.SetFaults({});
    // The window knows its printer left; Refresh reads it once it is back.
    ASSERT_TRUE(WaitUntil([&] { return window.Printers()->Notice()->text().contains("is back"); }));
    const int heightWithBothLines = window.height();
    window.OnRefresh();
    ASSERT_TRUE(WaitForPrinterAction());
    EXPECT_FALSE(window.ReadStatus()->isVisible());
    // Only the printer line stays, saying the printer is back, inside the window.
    EXPECT_EQ(window.width(), aroundTheSheet.width());
    EXPECT_LT(window.height(), heightWithBothLines);
    EXPECT_TRUE(window.rect().contains(window.Printers()->geometry()));

    p.printer.ClearLog();
    p.printer.SetFaults(UnpluggedFrom(5));  // while the gateway is read
    window.OnRefresh();
    ASSERT_TRUE(WaitForPrinterAction());
    ExpectWholeInside(window, "Refresh did not complete: Reading the gateway failed: the printer is gone (unplugged "
                              "or switched off).");
    window.DestroyWindow();
}

// A print job holds the printer at start-up: the window asks whether to wait.
// Yes: it waits under the progress window and reads once the job is done; No:
// the main window says the read did not complete because of the job. The job
// is never cut either way.
TEST(ReadStatus, APrintingPrinterAtStartUpIsWaitedForWhenTheUserSaysSo)
{
    for (bool wait : {true, false}) {
        SCOPED_TRACE(wait ? "Yes" : "No");
        Printer p;
        vantrel::emulator::KernelDriverModel& driver = p.printer.HostDriver();
        ASSERT_TRUE(driver.OpenDeviceFile("cat (process 77)"));
        p.prompter.yesNoAnswers = {wait};
        ASSERT_TRUE(p.app.Library().Initialise());
        std::thread job;
        if (wait) {
            // The job ends after the window has found it twice.
            job = std::thread([&driver] {
                while (driver.Counts().jobRefusals < 2)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                driver.CloseDeviceFile();
            });
        }
        auto window = std::make_unique<MainDialog>(p.app);
        ASSERT_TRUE(window->OnInitDialog());
        if (job.joinable())
            job.join();
        ASSERT_EQ(p.prompter.questions.size(), 1u);
        EXPECT_NE(p.prompter.questions[0].find("The printer is busy: the printer is printing a job"), std::string::npos);
        EXPECT_EQ(driver.Counts().jobsCut, 0);
        EXPECT_EQ(window->ReadStatus()->text().isEmpty(), wait) << window->ReadStatus()->text().toStdString();
        EXPECT_EQ(p.printer.OutTransfers().empty(), !wait);  // nothing went out while the job held it
        if (wait) {
            EXPECT_EQ(p.app.Store().serialNumber, "VT4200A0012345");
        }
    }
}

namespace {
// Another program holds the printer for the window's first claim only.
struct HeldOnce {
    // Notes how many requests the printer had seen when the busy question came.
    struct Prompter : FakePrompter {
        explicit Prompter(PrinterEmulator& printer) : printer(printer) {}
        bool AskYesNo(QWidget* owner, const std::string& text, const std::string& caption) override
        {
            requestsAtQuestion.push_back(printer.RequestCount());
            return FakePrompter::AskYesNo(owner, text, caption);
        }
        PrinterEmulator& printer;
        std::vector<int> requestsAtQuestion;
    };
    std::unique_ptr<UsbBus> Bus()
    {
        emulated.Attach(printer);
        auto owned = std::make_unique<HoldingBus>(emulated);
        holding = owned.get();
        return owned;
    }
    PrinterEmulator printer{DemoPrinterConfig()};
    EmulatedUsbBus emulated;
    HoldingBus* holding = nullptr;
    Prompter prompter{printer};
    ToolApplication app{Bus(), prompter, [](int) {}, ConnectionSettings{std::nullopt, {}, Diagnostics::Silent()}};
};

// Every command lies between a session's start header and its stop tail.
void ExpectNothingOutsideASession(const std::vector<vantrel::link::Bytes>& out)
{
    using vantrel::maa::StartHeader;
    using vantrel::maa::StopTail;
    const vantrel::link::Bytes start(StartHeader, StartHeader + sizeof StartHeader - 1);
    const vantrel::link::Bytes stop(StopTail, StopTail + sizeof StopTail - 1);
    bool open = false;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (out[i] == start) {
            EXPECT_FALSE(open) << "a start inside a session at transfer " << i;
            open = true;
        } else if (out[i] == stop) {
            EXPECT_TRUE(open) << "a stop outside a session at transfer " << i;
            open = false;
        } else {
            EXPECT_TRUE(open) << "outside a session at transfer " << i << ": "
                              << std::string(out[i].begin(), out[i].end());
        }
    }
    EXPECT_FALSE(open) << "a session left open";
}
}  // namespace

// The printer is held for the first claim only, at start-up or on Refresh:
// the session's start is refused as busy and the read ends there. The busy
// question comes before anything went to the printer; No leaves the line
// saying why, Yes reads once the printer is free. No command ever reaches the
// printer outside a session.
TEST(ReadStatus, APrinterHeldForTheFirstClaimGetsNoCommandOutsideASession)
{
    for (bool refresh : {false, true}) {
        for (bool wait : {true, false}) {
            SCOPED_TRACE(std::string(refresh ? "Refresh" : "start-up") + (wait ? ", Yes" : ", No"));
            HeldOnce h;
            ASSERT_TRUE(h.app.Library().Initialise());
            MainDialog window(h.app);
            if (!refresh)
                h.holding->RefuseClaims(1);
            h.prompter.yesNoAnswers = {wait};
            ASSERT_TRUE(window.OnInitDialog());
            if (refresh) {
                ASSERT_TRUE(ShowActive(window));
                ASSERT_TRUE(h.prompter.questions.empty());
                h.printer.ClearLog();
                h.app.Store().serialNumber.clear();
                h.holding->RefuseClaims(1);
                window.OnRefresh();
                ASSERT_TRUE(WaitForPrinterAction());
            }
            ASSERT_EQ(h.prompter.questions.size(), 1u);
            EXPECT_EQ(h.prompter.questions[0], "The printer is busy: another program holds the printer.\n\n"
                                               "Wait until it is free? (No: stop now.)");
            EXPECT_EQ(h.prompter.requestsAtQuestion, std::vector<int>{0});
            ExpectNothingOutsideASession(h.printer.OutTransfers());
            EXPECT_EQ(h.printer.OutTransfers().empty(), !wait);
            EXPECT_EQ(h.app.Store().serialNumber, wait ? "VT4200A0012345" : "");
            const std::string line =
                std::string(refresh ? "Refresh did not complete" : "The read of the printer did not complete") +
                ": Opening the printer's session failed: another program holds the printer.";
            EXPECT_EQ(window.ReadStatus()->text().toStdString(), wait ? "" : line);
            window.DestroyWindow();
        }
    }
}
