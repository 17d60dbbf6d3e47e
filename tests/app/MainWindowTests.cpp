// Start-up, the main window, the main property sheet, Refresh and the end of
// the program, on an emulated printer with the test prompter.
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/GuiHarness.h"
#include "app/AboutDialog.h"
#include "app/ToolApplication.h"
#include "app/MainDialog.h"
#include "app/PrinterBar.h"
#include "app/NamedMutex.h"
#include "pages/DirectSettingPage.h"
#include "ui/DialogBuilder.h"
#include "support/FakePrompter.h"
#include "support/WaitForPrinterAction.h"
#include "support/WhenReady.h"
#include "ui/IpAddressControl.h"

using vantrel::app::AboutDialog;
using vantrel::app::ToolApplication;
using vantrel::app::MainDialog;
using vantrel::app::MainSheet;
using vantrel::app::MainSheetParts;
using vantrel::app::NamedMutex;
using vantrel::app::NonClientHeights;
using vantrel::app::NonClientHeightsFor;
using vantrel::emulator::DemoPrinterConfig;
using vantrel::emulator::EmulatedUsbBus;
using vantrel::emulator::EmulatorConfig;
using vantrel::emulator::EmulatorFaults;
using vantrel::emulator::PrinterEmulator;
using vantrel::link::Bytes;
using vantrel::link::ConnectionSettings;
using vantrel::link::Diagnostics;
using vantrel::link::UsbBus;
using vantrel::pages::DirectSettingPage;
using vantrel::ui::ControlAs;
using vantrel::ui::ControlById;
using vantrel::ui::IpAddressControl;
using vantrel::ui::PropertyPage;

namespace {
// Notes how much printer traffic there was when each message appeared.
class RecordingPrompter : public FakePrompter {
public:
    explicit RecordingPrompter(PrinterEmulator& printer) : printer_(printer) {}
    void ShowMessage(const std::string& text) override
    {
        FakePrompter::ShowMessage(text);
        transfersAtMessage.push_back(printer_.OutTransfers().size());
    }
    std::vector<std::size_t> transfersAtMessage;

private:
    PrinterEmulator& printer_;
};

struct AppHarness {
    // Without `libraryLoads` the application gets no bus, as when libusb cannot start.
    explicit AppHarness(bool printerPresent = true, bool libraryLoads = true)
        : app(libraryLoads ? Bus(printerPresent) : nullptr, prompter, [this](int code) { exitCodes.push_back(code); },
              ConnectionSettings{std::nullopt, {}, Diagnostics::Silent()})
    {
    }
    std::unique_ptr<UsbBus> Bus(bool printerPresent)
    {
        auto owned = std::make_unique<EmulatedUsbBus>();
        if (printerPresent)
            owned->Attach(printer);
        bus = owned.get();
        return owned;
    }
    PrinterEmulator printer{DemoPrinterConfig()};
    EmulatedUsbBus* bus = nullptr;
    RecordingPrompter prompter{printer};
    std::vector<int> exitCodes;
    ToolApplication app;
};

bool AbstractSocketExists(const QString& name)
{
    QFile table(QStringLiteral("/proc/net/unix"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : table.readAll().split('\n'))
        if (line.endsWith(" @" + name.toLatin1()))
            return true;
    return false;
}

// Runs `then` once the main window is on the screen and nothing modal is in front of it.
void WhenMainWindowShows(ToolApplication& app, std::function<void()> then)
{
    WhenReady(
        qApp,
        [&app] {
            MainDialog* window = app.MainWindow();
            return window && window->isVisible() && QApplication::activeModalWidget() == window;
        },
        then, [] { ADD_FAILURE() << "the main window did not show"; });
}

QString ModelShown(const MainDialog& window)
{
    return ControlAs<QLabel>(window, 1006)->text();
}
}  // namespace

TEST(StartUp, ProbesWarnsThenReadsEverythingOnceInOneSession)
{
    AppHarness h;
    ASSERT_TRUE(h.app.Library().Initialise());
    MainDialog window(h.app);
    ASSERT_TRUE(window.OnInitDialog());

    ASSERT_EQ(h.prompter.messages, (std::vector<std::string>{"It takes a few minutes. Please wait."}));
    EXPECT_EQ(h.prompter.transfersAtMessage, (std::vector<std::size_t>{0}));  // the read waits for the box
    EXPECT_EQ(h.printer.Commands(), StartupReadCommands);
    std::vector<Bytes> out = h.printer.OutTransfers();
    ASSERT_EQ(out.size(), StartupReadCommands.size() + 2);
    EXPECT_EQ(AsText(out.front()), std::string("\x1bwMAASTART", 10));
    EXPECT_EQ(AsText(out.back()), "MAA-STOP\n");

    EXPECT_EQ(window.ModelText(), "Vantrel LX-4200");
    EXPECT_EQ(ModelShown(window), "Vantrel LX-4200");
    EXPECT_EQ(h.app.Store().serialNumber, "VT4200A0012345");
    EXPECT_TRUE(window.MutexHeld() || window.MutexFoundHeld());  // another run may hold the name
    EXPECT_EQ(window.windowTitle(), "RozovarEder_Iviri");
    EXPECT_FALSE(window.windowIcon().isNull());
    ASSERT_NE(window.AboutAction(), nullptr);
    EXPECT_EQ(window.AboutAction()->text(), "&About Vantrel_Tool...");
    EXPECT_EQ(window.AboutAction()->shortcut(), QKeySequence(Qt::Key_F1));

    // The Direct Setting page is made with the sheet and shows the read values.
    DirectSettingPage* setting = window.Sheet().settingPage;
    ASSERT_TRUE(setting->IsInitialised());
    EXPECT_EQ(ControlAs<QLineEdit>(*setting, 1001)->text(), "VT4200A0012345");
}

TEST(StartUp, SilentPrinterEndsTheProcessWithCodeZeroBeforeAnyWindow)
{
    AppHarness h(false);
    EXPECT_EQ(h.app.Run(), 0);
    EXPECT_EQ(h.prompter.messages, (std::vector<std::string>{"Printer not responding!"}));
    EXPECT_EQ(h.exitCodes, (std::vector<int>{0}));
    EXPECT_TRUE(h.app.ProcessEnded());
    EXPECT_FALSE(h.app.Library().IsLoaded());
    EXPECT_EQ(h.printer.RequestCount(), 0);
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty() ||
                std::none_of(QApplication::topLevelWidgets().begin(), QApplication::topLevelWidgets().end(),
                             [](QWidget* w) { return w->isVisible(); }));
}

TEST(StartUp, MissingDeviceLibraryShowsNoWindow)
{
    AppHarness h(true, false);
    EXPECT_EQ(h.app.Run(), 0);
    EXPECT_EQ(h.prompter.messages, (std::vector<std::string>{"Initialize failed-orbalink.dll"}));
    EXPECT_TRUE(h.exitCodes.empty());
    EXPECT_EQ(h.printer.RequestCount(), 0);
}

TEST(MainSheet, TabsSizeAndPlace)
{
    AppHarness h;
    ASSERT_TRUE(h.app.Library().Initialise());
    MainDialog window(h.app);
    ASSERT_TRUE(window.OnInitDialog());
    ASSERT_TRUE(ShowActive(window));

    const MainSheetParts& sheet = window.Sheet();
    QTabWidget* tabs = sheet.sheet->GetTabControl();
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(0), "Direct Setting");
    EXPECT_EQ(tabs->tabText(1), "Backup and Restore");
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_EQ(sheet.sheet->GetPage(0), sheet.settingPage);

    // W x H is the sheet before it is moved: its tab control, at the sheet's origin.
    const int w = tabs->width();
    const int h2 = tabs->height();
    EXPECT_EQ(tabs->pos(), QPoint(0, 0));
    EXPECT_EQ(sheet.sheet->geometry(), QRect(10, 10, w + 20, h2));
    const NonClientHeights nonClient = NonClientHeightsFor(window);
    EXPECT_GT(nonClient.menuBar, 0);
    EXPECT_EQ(window.width(), w + 20);
    EXPECT_EQ(window.height() + nonClient.caption, h2 + nonClient.caption + nonClient.menuBar + 60);

    // Both pages fit in the tab control, and the visible tab control fits in the window.
    for (int i = 0; i < 2; ++i) {
        const QRect page(sheet.sheet->GetPage(i)->mapTo(tabs, QPoint(0, 0)), sheet.sheet->GetPage(i)->size());
        EXPECT_TRUE(tabs->rect().contains(page)) << i;
    }
    EXPECT_LE(sheet.sheet->x() + w, window.width());
    // The buttons sit below the sheet.
    EXPECT_GT(ControlById(window, 3)->y(), sheet.sheet->geometry().bottom());
}

TEST(MainSheet, BackupPageIsMadeWhenFirstSelected)
{
    AppHarness h;
    ASSERT_TRUE(h.app.Library().Initialise());
    MainDialog window(h.app);
    ASSERT_TRUE(window.OnInitDialog());
    ASSERT_TRUE(ShowActive(window));
    PropertyPage* backup = window.Sheet().sheet->GetPage(1);
    EXPECT_FALSE(backup->IsInitialised());
    QTest::mouseClick(ControlAs<QPushButton>(window, 3), Qt::LeftButton);  // Refresh before it exists
    ASSERT_TRUE(WaitForPrinterAction());
    EXPECT_FALSE(backup->IsInitialised());
    window.Sheet().sheet->SetActivePage(1);
    EXPECT_TRUE(backup->IsInitialised());
}

TEST(Refresh, RereadsThePagesButKeepsTheModel)
{
    AppHarness h;
    ASSERT_TRUE(h.app.Library().Initialise());
    MainDialog window(h.app);
    ASSERT_TRUE(window.OnInitDialog());
    ASSERT_TRUE(ShowActive(window));

    EmulatorConfig changed = h.printer.Config();
    changed.deviceId = "MFG:Vantrel;MDL:Other Model;";
    changed.serialNumber = "NEWSERIAL";
    changed.ipAddress = "10.20.30.40";
    changed.gateway = "FALSE";
    h.printer.SetConfig(changed);
    h.printer.ClearLog();

    QTest::mouseClick(ControlAs<QPushButton>(window, 3), Qt::LeftButton);
    ASSERT_TRUE(WaitForPrinterAction());

    std::vector<std::string> refreshRead = StartupReadCommands;
    EXPECT_EQ(h.printer.Commands(), refreshRead);
    EXPECT_EQ(ModelShown(window), "Vantrel LX-4200");
    DirectSettingPage& setting = *window.Sheet().settingPage;
    EXPECT_EQ(ControlAs<QLineEdit>(setting, 1001)->text(), "NEWSERIAL");
    uint32_t ip = 0;
    ControlAs<IpAddressControl>(setting, 1013)->GetAddress(ip);
    EXPECT_EQ(ip, 0x0A141E28u);
    EXPECT_FALSE(ControlById(setting, 1017)->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);  // the wait cursor is gone again
}

// Refresh while a read runs (a second press, Enter, a shortcut) starts no
// second read: the printer sees one read, the window shows its outcome once.
TEST(Refresh, ASecondRefreshWhileOneRunsStartsNothing)
{
    AppHarness h;
    ASSERT_TRUE(h.app.Library().Initialise());
    MainDialog window(h.app);
    ASSERT_TRUE(window.OnInitDialog());
    ASSERT_TRUE(ShowActive(window));
    h.printer.ClearLog();

    window.OnRefresh();
    ASSERT_TRUE(vantrel::ui::PrinterActions::Instance().Running());
    window.OnRefresh();
    QTest::mouseClick(ControlAs<QPushButton>(window, 3), Qt::LeftButton);
    ASSERT_TRUE(WaitForPrinterAction());
    EXPECT_EQ(h.printer.Commands(), StartupReadCommands);  // one read, not two or three
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);     // set once, restored once
    EXPECT_FALSE(window.ReadStatus()->isVisible());
    window.DestroyWindow();
}

TEST(Ending, ExitEscapeAndTheCloseBoxEndTheProgram)
{
    const std::function<void(MainDialog&)> ways[] = {
        [](MainDialog& w) { QTest::mouseClick(ControlAs<QPushButton>(w, 2), Qt::LeftButton); },
        [](MainDialog& w) { QTest::keyClick(&w, Qt::Key_Escape); },
        [](MainDialog& w) { w.close(); },
    };
    for (std::size_t i = 0; i < std::size(ways); ++i) {
        SCOPED_TRACE(i);
        AppHarness h;
        bool wasShown = false;
        bool heldWhileOpen = false;
        // The start-up read runs under its own progress window first.
        WhenMainWindowShows(h.app, [&] {
            MainDialog* window = h.app.MainWindow();
            ASSERT_NE(window, nullptr);
            wasShown = window->isVisible();
            heldWhileOpen = window->MutexHeld() || window->MutexFoundHeld();  // another run may hold the name
            ways[i](*window);
        });
        EXPECT_EQ(h.app.Run(), 0);
        EXPECT_TRUE(wasShown);
        EXPECT_TRUE(heldWhileOpen);
        EXPECT_EQ(h.app.MainWindow(), nullptr);
        EXPECT_FALSE(h.app.Library().IsLoaded());
        EXPECT_TRUE(h.exitCodes.empty());
    }
}

TEST(About, F1OpensTheAboutBox)
{
    AppHarness h;
    ASSERT_TRUE(h.app.Library().Initialise());
    MainDialog window(h.app);
    ASSERT_TRUE(window.OnInitDialog());
    ASSERT_TRUE(ShowActive(window));
    QString caption;
    QTimer::singleShot(0, [&] {
        if (auto* about = qobject_cast<AboutDialog*>(QApplication::activeModalWidget())) {
            caption = about->windowTitle();
            about->accept();
        }
    });
    QTest::keyClick(&window, Qt::Key_F1);
    EXPECT_EQ(caption, "About Vantrel_Tool");
}

namespace {
std::string TestMutexName(const char* which)
{
    return std::string("VAZIVO-test-") + which + "-" + std::to_string(QCoreApplication::applicationPid());
}

bool NameExists(const std::string& name)
{
    return AbstractSocketExists(QString::fromStdString(name));
}
}  // namespace

TEST(NamedMutex, HeldNameIsVisibleToOthersUntilClosed)
{
    const std::string name = TestMutexName("one");
    NamedMutex first;
    first.Create(name);
    ASSERT_TRUE(first.IsHeld());
    EXPECT_FALSE(first.AlreadyExisted());
    EXPECT_TRUE(NameExists(name));
    first.Close();
    EXPECT_FALSE(first.IsHeld());
    EXPECT_FALSE(NameExists(name));
}

// A second copy refers to the existing name: the name lives until the last
// holder closes it, whichever closes first.
TEST(NamedMutex, TwoHoldersKeepTheNameUntilTheLastCloses)
{
    for (bool firstClosesFirst : {true, false}) {
        SCOPED_TRACE(firstClosesFirst ? "first closes first" : "second closes first");
        const std::string name = TestMutexName("two");
        NamedMutex first;
        first.Create(name);
        ASSERT_TRUE(first.IsHeld());
        NamedMutex second;
        second.Create(name);
        EXPECT_TRUE(second.AlreadyExisted());
        ASSERT_TRUE(second.IsHeld());

        (firstClosesFirst ? first : second).Close();
        EXPECT_TRUE(NameExists(name)) << "the name went with one of two holders";
        (firstClosesFirst ? second : first).Close();
        EXPECT_FALSE(NameExists(name));
    }
}

TEST(NamedMutex, ALaterCopySharesTheNameWithWhoeverStillHoldsIt)
{
    const std::string name = TestMutexName("chain");
    NamedMutex first, second, third;
    first.Create(name);
    second.Create(name);
    first.Close();
    third.Create(name);  // only the second holds it now
    EXPECT_TRUE(third.AlreadyExisted());
    ASSERT_TRUE(third.IsHeld());
    second.Close();
    EXPECT_TRUE(NameExists(name));
    third.Close();
    EXPECT_FALSE(NameExists(name));
    // Free again: a new holder binds it afresh.
    NamedMutex fourth;
    fourth.Create(name);
    EXPECT_TRUE(fourth.IsHeld());
    EXPECT_FALSE(fourth.AlreadyExisted());
}

// Two processes: the copy that started first is killed while the second
// still runs; the name stays until the second closes it.
TEST(NamedMutex, NameOutlivesTheFirstProcessWhileTheSecondHoldsIt)
{
    const std::string name = TestMutexName("process");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        NamedMutex held;
        held.Create(name);
        const char state = held.IsHeld() ? 'H' : 'N';
        if (::write(ready[1], &state, 1) != 1)
            ::_exit(2);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char state = 0;
    ASSERT_EQ(::read(ready[0], &state, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(state, 'H');
    EXPECT_TRUE(NameExists(name));

    NamedMutex second;
    second.Create(name);
    EXPECT_TRUE(second.AlreadyExisted());
    EXPECT_TRUE(second.IsHeld());

    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(NameExists(name)) << "the name went with the first process";
    second.Close();
    EXPECT_FALSE(NameExists(name));
}

// A program that is not a copy of this one holds the name without handing
// it on: start-up goes on holding nothing.
TEST(NamedMutex, NameHeldByAnotherProgramIsNotTaken)
{
    const std::string name = TestMutexName("foreign");
    int foreign = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(foreign, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    ASSERT_EQ(::bind(foreign, reinterpret_cast<const sockaddr*>(&address),
                     static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size())),
              0);
    NamedMutex mutex;
    mutex.Create(name);
    EXPECT_FALSE(mutex.IsHeld());
    EXPECT_TRUE(mutex.AlreadyExisted());
    ::close(foreign);
    EXPECT_FALSE(NameExists(name));
}

// The printer goes away during a Refresh while the progress window is up: the
// read ends, the window goes, the pages show what a failed read leaves, and a
// Refresh once it is back reads everything again.
TEST(Refresh, UnpluggedDuringTheReadEndsItAndTheNextRefreshReadsAgain)
{
    AppHarness h;
    ASSERT_TRUE(h.app.Library().Initialise());
    MainDialog window(h.app);
    ASSERT_TRUE(window.OnInitDialog());
    ASSERT_TRUE(ShowActive(window));
    ASSERT_EQ(h.app.Store().gatewayValid, 1);

    h.printer.ClearLog();
    EmulatorFaults unplug;
    unplug.unplugFrom = 5;  // while the gateway is read
    h.printer.SetFaults(unplug);
    window.OnRefresh();
    ASSERT_TRUE(WaitForPrinterAction());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);  // the progress window has gone
    EXPECT_EQ(h.app.Store().ipAddressValid, 1);
    EXPECT_EQ(h.app.Store().gatewayValid, 0);
    EXPECT_EQ(h.app.Store().gateway, "FALSE");
    EXPECT_EQ(h.printer.RequestCount(), 6);  // nothing more reached the printer
    // No box, but a line in the window says so, naming the step and the cause.
    EXPECT_EQ(h.prompter.messages.size(), 1u);
    ASSERT_TRUE(window.ReadStatus()->isVisible());
    EXPECT_EQ(window.ReadStatus()->accessibleName().toStdString(),
              "Refresh did not complete: Reading the gateway failed: the printer is gone (unplugged or switched off).");
    EXPECT_NE(window.ReadStatus()->toolTip().indexOf("LIBUSB_ERROR_NO_DEVICE"), -1);

    // Plugged in again: once the window knows it is back, Refresh reads it.
    h.bus->PlugIn(h.printer);
    ASSERT_TRUE(WaitUntil([&] { return window.Printers()->Notice()->text().contains("is back"); }));
    window.OnRefresh();
    ASSERT_TRUE(WaitForPrinterAction());
    EXPECT_EQ(h.app.Store().gatewayValid, 1);
    EXPECT_EQ(h.app.Store().gateway, DemoPrinterConfig().gateway);
    EXPECT_FALSE(window.ReadStatus()->isVisible());  // until the next complete read
    window.DestroyWindow();
}
