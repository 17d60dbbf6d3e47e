// The main window from the keyboard: the question before the program ends
// with settings typed but not sent, the page and report-tab shortcuts, the
// Tab order, mnemonics, and Add to File opening on its file name.
#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <optional>

#include "app/ToolApplication.h"
#include "app/MainDialog.h"
#include "app/KeyboardPaths.h"
#include "pages/BackupPage.h"
#include "pages/DirectSettingPage.h"
#include "ui/DialogBuilder.h"
#include "support/FakePrompter.h"
#include "support/GuiHarness.h"
#include "support/WaitForPrinterAction.h"
#include "ui/IpAddressControl.h"

using vantrel::app::ToolApplication;
using vantrel::app::MainDialog;
using vantrel::app::CurrentKeyboardView;
using vantrel::emulator::DemoPrinterConfig;
using vantrel::emulator::EmulatedUsbBus;
using vantrel::emulator::PrinterEmulator;
using vantrel::link::ConnectionSettings;
using vantrel::link::Diagnostics;
using vantrel::link::UsbBus;
using vantrel::pages::BackupPage;
using vantrel::pages::DirectSettingPage;
using vantrel::ui::ControlAs;
using vantrel::ui::ControlById;
using vantrel::ui::IpAddressControl;
using vantrel::ui::UnsentEditsAnswer;

namespace {
// Each test gets a fresh main window over one emulated demo printer, already read and shown
// active. Members are built in the order declared: the printer before `app`, whose bus attaches
// it, and `app` before `window`, which is built on it. The constructor body runs only after all of
// them exist.
struct Window {
    Window()
    {
        EXPECT_TRUE(app.Library().Initialise());
        EXPECT_TRUE(window.OnInitDialog());
        EXPECT_TRUE(ShowActive(window));
        // The start-up read and its messages are dropped here, so `Commands()` and `messages` hold
        // only what the test itself causes.
        printer.ClearLog();
        prompter.messages.clear();
    }
    std::unique_ptr<UsbBus> Bus()
    {
        auto bus = std::make_unique<EmulatedUsbBus>();
        bus->Attach(printer);
        return bus;
    }
    DirectSettingPage& Setting() { return *window.Sheet().settingPage; }
    QLineEdit* Serial() { return ControlAs<QLineEdit>(Setting(), 1001); }
    IpAddressControl* Address(int id) { return ControlAs<IpAddressControl>(Setting(), id); }
    QWidget* Focus() { return QApplication::focusWidget(); }
    // Keys go to the focused widget, as a real keyboard would send them. The window takes them
    // only when nothing has focus.
    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(Focus() ? Focus() : &window, static_cast<Qt::Key>(key), modifiers);
    }
    QString FocusName()
    {
        // Returns the focused widget's accessible name, or an empty string when there is no focus
        // or no accessible interface.
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(Focus());
        return node ? node->text(QAccessible::Name) : QString();
    }

    PrinterEmulator printer{DemoPrinterConfig()};
    FakePrompter prompter;
    // The exit callback ignores its code, so nothing here ends the test process.
    ToolApplication app{Bus(), prompter, [](int) {}, ConnectionSettings{std::nullopt, {}, Diagnostics::Silent()}};
    MainDialog window{app};
};

// The four ways a user can end the program: Enter, Escape, the Exit button and the close box.
enum class Ending { Enter, Escape, Exit, CloseBox };

void End(Window& w, Ending ending)
{
    switch (ending) {
    case Ending::Enter:
        w.Key(Qt::Key_Return);
        break;
    case Ending::Escape:
        w.Key(Qt::Key_Escape);
        break;
    case Ending::Exit:
        // Control 2 of the window is its Exit button.
        QTest::mouseClick(ControlAs<QPushButton>(w.window, 2), Qt::LeftButton);
        break;
    case Ending::CloseBox:
        w.window.close();
        break;
    }
    // Every case expects this wait to succeed, including the cases where nothing is sent.
    EXPECT_TRUE(WaitForPrinterAction());  // a send the user asked for on the way out
}
}  // namespace

TEST(UnsentEdits, EndingAsksOnlyWhenSomethingTypedWasNotSent)
{
    // `ends` says whether the window must be hidden afterwards. `sent` is the exact list of
    // commands the printer must receive, so both Stay and Discard must send nothing.
    const struct Case {
        const char* name;
        Ending ending;
        bool typeSerial;
        bool typeAddress;
        std::optional<UnsentEditsAnswer> answer;  // none: no question expected
        bool ends;
        std::vector<std::string> sent;
    } cases[] = {
        {"nothing typed, Enter", Ending::Enter, false, false, std::nullopt, true, {}},
        {"nothing typed, close box", Ending::CloseBox, false, false, std::nullopt, true, {}},
        {"serial, Enter, stay", Ending::Enter, true, false, UnsentEditsAnswer::Stay, false, {}},
        {"serial, Escape, discard", Ending::Escape, true, false, UnsentEditsAnswer::Discard, true, {}},
        {"serial, Exit, send", Ending::Exit, true, false, UnsentEditsAnswer::Send, true,
         {Flash("SET_SerialNumber", "NEW-SERIAL")}},
        {"address, close box, send", Ending::CloseBox, false, true, UnsentEditsAnswer::Send, true,
         {Flash("SET_SerialNumber", "VT4200A0012345"), Flash("SET_IP_Address", "10.168.0.10")}},
        {"address, close box, stay", Ending::CloseBox, false, true, UnsentEditsAnswer::Stay, false, {}},
    };
    // Each case builds its own `Window`, so no typing, queued answer or log carries over from one
    // case to the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window w;
        // The address's first field holds 192. End, then three Backspaces, empties it, and "10"
        // makes it 10.168.0.10. A send then also sends the unchanged serial number,
        // VT4200A0012345.
        if (c.typeAddress) {
            w.Address(1013)->Field(0)->setFocus();
            w.Key(Qt::Key_End);
            w.Key(Qt::Key_Backspace);
            w.Key(Qt::Key_Backspace);
            w.Key(Qt::Key_Backspace);
            QTest::keyClicks(w.Focus(), "10");
        }
        if (c.typeSerial) {
            w.Serial()->setFocus();
            w.Serial()->selectAll();
            QTest::keyClicks(w.Serial(), "NEW-SERIAL");
        }
        // The answer is queued before ending, so the prompter has it when the question comes. With
        // no answer queued, no question may be asked.
        if (c.answer)
            w.prompter.unsentAnswers.push_back(*c.answer);
        End(w, c.ending);
        EXPECT_EQ(w.prompter.unsentQuestions.size(), c.answer ? 1u : 0u);
        if (c.answer && c.typeSerial) {
            EXPECT_EQ(w.prompter.unsentQuestions[0],
                      "The serial number was changed on the Direct Setting page but not sent to the printer.");
        }
        if (c.answer) {
            // The question must be owned by the main window.
            EXPECT_EQ(w.prompter.unsentOwners[0], &w.window);
        }
        EXPECT_EQ(w.window.isVisible(), !c.ends);
        EXPECT_EQ(w.printer.Commands(), c.sent);
        if (!c.ends && c.typeSerial) {
            EXPECT_EQ(w.Serial()->text(), "NEW-SERIAL");  // staying keeps the edit
        }
    }
}

TEST(UnsentEdits, MovingThroughAnAddressOrSendingFirstLeavesNothingToAsk)
{
    Window w;
    // Through both addresses and out, without changing a digit: marked pending, yet nothing changed.
    w.Address(1013)->Field(0)->setFocus();
    // Three periods step through the address fields without changing a digit. Tab then leaves the
    // control.
    for (int i = 0; i < 3; ++i)
        w.Key(Qt::Key_Period);
    w.Key(Qt::Key_Tab);
    // The IP address is marked pending, yet `UnsentEdits` lists nothing, because no value differs
    // from what was read.
    EXPECT_TRUE(w.Setting().Pending().testFlag(vantrel::pages::DirectSettingPage::PendingSetting::IpAddress));
    EXPECT_TRUE(w.Setting().UnsentEdits().empty());

    // A changed serial number, sent with Send to Printer: nothing is left unsent.
    w.Serial()->setFocus();
    // Without `selectAll`, the X is added to the read serial number, which changes it.
    QTest::keyClicks(w.Serial(), "X");
    EXPECT_EQ(w.Setting().UnsentEdits(), (std::vector<std::string>{"the serial number"}));
    // Control 1 of the Direct Setting page is Send to Printer.
    QTest::mouseClick(ControlAs<QPushButton>(w.Setting(), 1), Qt::LeftButton);
    ASSERT_TRUE(WaitForPrinterAction());
    EXPECT_TRUE(w.Setting().UnsentEdits().empty());
    End(w, Ending::Exit);
    EXPECT_TRUE(w.prompter.unsentQuestions.empty());
    EXPECT_FALSE(w.window.isVisible());
}

TEST(UnsentEdits, ASendThatFailsKeepsTheWindowOpen)
{
    Window w;
    w.Serial()->setFocus();
    QTest::keyClicks(w.Serial(), "Y");
    // The printer is unplugged after the typing, so the Send chosen at the question fails.
    w.printer.Unplug();
    w.prompter.unsentAnswers.push_back(UnsentEditsAnswer::Send);
    End(w, Ending::Enter);
    EXPECT_TRUE(w.window.isVisible());
    // The constructor cleared `messages`, so the one message here is the report of the failed
    // send.
    ASSERT_EQ(w.prompter.messages.size(), 1u) << w.prompter.messages.back();  // the failed send says so
    // The failed send leaves the edit listed as unsent.
    EXPECT_EQ(w.Setting().UnsentEdits(), (std::vector<std::string>{"the serial number"}));
}

TEST(KeyboardPaths, ShortcutsReachEveryPageAndReportTabFromAnywhere)
{
    Window w;
    w.Serial()->setFocus();
    // Ctrl+PgDn: Direct Setting, then the four reports, and round; the focus lands in the report.
    const char* reports[] = {"System Config report", "Network Config report", "Supplies Information report",
                             "Error Log report"};
    // Views 1 to 4 are the four report tabs. The focus must land in each report, which is checked
    // by its accessible name.
    for (int view = 1; view <= 4; ++view) {
        w.Key(Qt::Key_PageDown, Qt::ControlModifier);
        EXPECT_EQ(CurrentKeyboardView(w.window.Sheet()), view);
        EXPECT_EQ(w.FocusName(), reports[view - 1]);
    }
    // From view 4, Ctrl+PgDn wraps round to view 0, and Ctrl+PgUp from view 0 wraps back to view
    // 4.
    w.Key(Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(CurrentKeyboardView(w.window.Sheet()), 0);
    w.Key(Qt::Key_PageUp, Qt::ControlModifier);
    EXPECT_EQ(CurrentKeyboardView(w.window.Sheet()), 4);

    // Ctrl+Tab and Ctrl+Shift+Tab: the pages, from inside a report and from a button.
    QTabWidget* pages = w.window.Sheet().sheet->GetTabControl();
    // The focus is still inside the last report on the second page here, so Ctrl+Tab wraps round
    // to page 0.
    w.Key(Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(pages->currentIndex(), 0);
    // Control 3 of the window is Refresh. Ctrl+Tab must change pages from a button too.
    ControlById(w.window, 3)->setFocus();
    w.Key(Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(pages->currentIndex(), 1);
    w.Key(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(pages->currentIndex(), 0);
}

TEST(KeyboardPaths, TabFollowsTheFaceOfEachPageBothWays)
{
    Window w;
    DirectSettingPage& s = w.Setting();
    QWidget* refresh = ControlById(w.window, 3);
    QWidget* exit = ControlById(w.window, 2);
    const std::vector<QWidget*> direct = {w.Serial(), w.Address(1013)->Field(0), w.Address(1017)->Field(0),
                                          ControlById(s, 1), refresh, exit};
    w.Serial()->setFocus();
    // The focus starts on the first entry, so the forward walk checks from index 1. The backward
    // walk then checks every entry down to index 0.
    for (std::size_t i = 1; i < direct.size(); ++i) {
        w.Key(Qt::Key_Tab);
        EXPECT_EQ(w.Focus(), direct[i]) << i;
    }
    for (std::size_t i = direct.size() - 1; i > 0; --i) {
        w.Key(Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(w.Focus(), direct[i - 1]) << i;
    }
    // Mnemonics: Alt+G to the gateway, Alt+S back to the serial number.
    w.Key(Qt::Key_G, Qt::AltModifier);
    // Control 1017 is the gateway and 1013 is the IP address. The focus goes to the first field of
    // each.
    EXPECT_EQ(w.Focus(), w.Address(1017)->Field(0));
    w.Key(Qt::Key_S, Qt::AltModifier);
    EXPECT_EQ(w.Focus(), w.Serial());

    // The Backup and Restore page: report tabs, the report, Save, Restore, then the window's buttons.
    w.window.Sheet().sheet->SetActivePage(1);
    BackupPage& b = *w.window.Sheet().backupPage;
    QTabBar* reportTabs = b.ReportTabs().TabBar();
    reportTabs->setFocus(Qt::TabFocusReason);
    const std::vector<QWidget*> backup = {reportTabs, b.ReportPage(0).Edit(), ControlById(b, 1007),
                                          ControlById(b, 1008), refresh, exit};
    for (std::size_t i = 1; i < backup.size(); ++i) {
        w.Key(Qt::Key_Tab);
        EXPECT_EQ(w.Focus(), backup[i]) << i;
    }
    for (std::size_t i = backup.size() - 1; i > 0; --i) {
        w.Key(Qt::Key_Backtab, Qt::ShiftModifier);
        // Shift+Tab must move on out of the report edit rather than stay in it.
        EXPECT_EQ(w.Focus(), backup[i - 1]) << i;  // no trap in the report
    }
    // Arrows on the focused tab bar choose tabs, and the focus stays on the bar.
    w.Key(Qt::Key_Right);
    w.Key(Qt::Key_Right);
    EXPECT_EQ(b.ReportTabs().CurrentIndex(), 2);
    EXPECT_EQ(w.Focus(), reportTabs);
}

TEST(KeyboardPaths, AddToFileOpensOverTheMainWindowOnItsFileName)
{
    Window w;
    w.window.Sheet().sheet->SetActivePage(1);
    // `OnSaveToFile` returns only once its modal dialog has closed. The zero-delay timer therefore
    // runs inside that dialog's event loop.
    int focusId = 0;  // the dialog is gone when OnSaveToFile returns
    QWidget* parent = nullptr;
    QTimer::singleShot(0, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        // If no modal dialog is up, the timer leaves `focusId` at 0 and `parent` null, so the
        // expectations below fail.
        if (!dialog)
            return;
        (void)QTest::qWaitForWindowActive(dialog);
        if (QWidget* focus = dialog->focusWidget())
            focusId = focus->property("controlId").toInt();
        parent = dialog->parentWidget();
        dialog->close();
    });
    w.window.Sheet().backupPage->OnSaveToFile();
    EXPECT_EQ(focusId, 2150);
    EXPECT_EQ(parent, &w.window);
}

// The keypad's Enter is Enter: on a button it presses the button (Refresh
// reads the printer again and the window stays), elsewhere it is the window's OK.
TEST(KeyboardPaths, TheKeypadEnterActsAsEnter)
{
    // Return and the keypad's Enter, which arrives with `KeypadModifier`, must act the same.
    const struct {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } enters[] = {{"Return", Qt::Key_Return, Qt::NoModifier}, {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier}};
    for (const auto& enter : enters) {
        SCOPED_TRACE(enter.name);
        {
            Window w;
            ControlById(w.window, 3)->setFocus();
            w.Key(enter.key, enter.modifiers);
            ASSERT_TRUE(WaitForPrinterAction());
            EXPECT_TRUE(w.window.isVisible());
            // After the cleared log, any command means the Enter on Refresh started a read.
            EXPECT_FALSE(w.printer.Commands().empty());
        }
        {
            Window w;
            w.Serial()->setFocus();
            w.Key(enter.key, enter.modifiers);
            // On a text field, Enter accepts the dialog. Nothing was typed, so no question comes
            // and nothing reaches the printer.
            EXPECT_FALSE(w.window.isVisible());
            EXPECT_EQ(w.window.result(), QDialog::Accepted);
            EXPECT_TRUE(w.printer.Commands().empty());
        }
    }
}
