/*
 * Drives the Backup and Restore page end to end against an emulated printer. The page shows the
 * store's four reports in tabs, and restoring a .bk file replaces those reports and the parameter
 * block but keeps the block length last read from the printer. A file that fails to load leaves
 * the store, the tabs and the disabled Send button as they were. Send to Printer writes the
 * restored block, cut or zero-padded to that length, inside one session. It is enabled once per
 * restore and stays enabled after a failed write-back so the block can be sent again.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <array>

#include "backup/BackupFile.h"
#include "pages/AddToFileDialog.h"
#include "pages/BackupPage.h"
#include "emulator/EmulatedUsbBus.h"
#include "support/GuiTestSupport.h"
#include "link/PipeTransport.h"
#include "maa/MaaSession.h"
#include "params/InformationQueries.h"
#include "store/ParameterStore.h"
#include "ui/DialogBuilder.h"
#include "support/FakePrompter.h"
#include "support/WaitForPrinterAction.h"

#include "pages/BackupPageHarness.h"

using vantrel::emulator::DemoPrinterConfig;
using vantrel::emulator::EmulatorConfig;
using vantrel::emulator::EmulatorFaults;
using vantrel::link::Bytes;
using vantrel::maa::MaaSession;
using vantrel::pages::AddToFileDialog;
using vantrel::pages::BackupPage;
using vantrel::params::InformationQueries;
using vantrel::store::ParameterStore;
using vantrel::ui::ControlAs;
using vantrel::ui::ControlById;
using vantrel::ui::VisibleText;

TEST(BackupPageRig, ShowsTheFourReportsInTabsWithSendToPrinterDisabled)
{
    BackupPageRig t;
    t.store.systemData = {"sys"};
    t.store.errorLogData = {"err", "\r\n"};
    // The tabs and buttons do not exist until the page is first shown.
    EXPECT_FALSE(t.page.pagesCreated);
    t.Show();

    EXPECT_TRUE(t.page.pagesCreated);
    EXPECT_FALSE(t.page.pagesFilled);
    EXPECT_EQ(ControlById(t.page, BackupPage::TabControlId), &t.page.ReportTabs());
    QTabBar* bar = t.page.ReportTabs().TabBar();
    ASSERT_EQ(bar->count(), 4);
    const char* labels[] = {"System Config", "Network Config", "Supplies Informaiton", "Error Log"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(bar->tabText(i), labels[i]);
        EXPECT_EQ(t.page.ReportTabs().TabData(i), static_cast<uint32_t>(i));
        // Only the first tab's page window is visible; the other three stay hidden until their tab
        // is chosen.
        EXPECT_EQ(t.page.ReportPage(i).Window()->isVisible(), i == 0) << i;
    }
    // Each store line is followed by "\r\n", except an element that is itself "\r\n": {"err",
    // "\r\n"} shows as "err\r\n\r\n", and an empty list shows as an empty string.
    EXPECT_EQ(t.PageTexts(), (std::array<std::string, 4>{"sys\r\n", "", "", "err\r\n\r\n"}));
    EXPECT_EQ(VisibleText(t.Button(BackupPage::SaveToFileId)->text()), "Save to File");
    EXPECT_EQ(VisibleText(t.Button(BackupPage::RestoreFromFileId)->text()), "Resotre from File");
    EXPECT_EQ(VisibleText(t.Button(BackupPage::SendToPrinterId)->text()), "Send to Printer");
    EXPECT_FALSE(t.SendEnabled());

}

TEST(BackupPageRig, ActivationRedrawsTheReportsOnlyUntilTheFirstRefresh)
{
    BackupPageRig t;
    // RefreshReportPages leaves pagesFilled false when called before the page has been created.
    t.page.RefreshReportPages();  // before the page exists: nothing
    EXPECT_FALSE(t.page.pagesFilled);

    t.store.networkConfigData = {"one"};
    // Until the first RefreshReportPages, each activation creates the pages if needed and redraws
    // them from the store.
    t.page.OnSetActive();
    EXPECT_EQ(t.page.ReportPage(1).Text(), "one\r\n");
    t.store.networkConfigData = {"two"};
    t.page.OnSetActive();
    EXPECT_EQ(t.page.ReportPage(1).Text(), "two\r\n");

    t.store.networkConfigData = {"three"};
    t.page.RefreshReportPages();
    EXPECT_TRUE(t.page.pagesFilled);
    EXPECT_EQ(t.page.ReportPage(1).Text(), "three\r\n");
    t.store.networkConfigData = {"four"};
    t.page.OnSetActive();
    // Once RefreshReportPages has set pagesFilled, activation no longer redraws, so "four" never
    // appears.
    EXPECT_EQ(t.page.ReportPage(1).Text(), "three\r\n");
}

TEST(BackupPageRig, RestoringAFileReplacesReportsAndBlockAndKeepsTheLengthReadFromThePrinter)
{
    TempFolder folder;
    WriteBackup(folder / "good.bk", {1, 2, 3, 4, 5}, SampleReports);
    BackupPageRig t;
    // The block is filled with 0xEE so the test can see that restoring clears the bytes past the
    // five restored ones to zero.
    t.store.parameterBlock.fill(0xEE);
    t.store.parameterBlockLength = 8;
    t.store.serialNumber = "SN1";
    t.store.systemData = {"before"};
    t.Show();

    t.Restore(folder / "good.bk");

    EXPECT_TRUE(t.prompter.messages.empty());
    EXPECT_EQ(t.prompter.openFilters, (std::vector<std::string>{"Backup files(*.bk)|*.bk||"}));
    std::array<uint8_t, ParameterStore::ParameterBlockCapacity> expected{};
    std::copy_n(Bytes{1, 2, 3, 4, 5}.begin(), 5, expected.begin());
    EXPECT_EQ(t.store.parameterBlock, expected);
    // The block length is not taken from the file: it stays at 8, the value read from the printer,
    // even though only five bytes were restored.
    EXPECT_EQ(t.store.parameterBlockLength, 8u);
    EXPECT_EQ(t.store.serialNumber, "SN1");
    EXPECT_EQ(t.StoreReports(), SampleReports);
    EXPECT_EQ(t.PageTexts(), (std::array<std::string, 4>{"Model: LX\r\n\r\nPages: 10\r\n", "IP: 10.0.0.2\r\n",
                                                         "Toner 5%\r\n", "E-17 paper jam\r\n"}));
    EXPECT_TRUE(t.page.pagesFilled);
    EXPECT_TRUE(t.SendEnabled());
}

TEST(BackupPageRig, AFileThatDoesNotRestoreCompletelyChangesNothing)
{
    TempFolder folder;
    WriteBackup(folder / "full.bk", {9, 9}, SampleReports);
    // The bytes of a valid file are used to build a truncated copy below.
    Bytes full = ReadBytes(folder / "full.bk");
    // Cut inside the second list's only string.
    WriteBytes(folder / "cut.bk", Bytes(full.begin(), full.begin() + 40));
    WriteBytes(folder / "empty.bk", {});
    // One byte over the store's capacity, so the file itself is well formed but cannot fit.
    WriteBackup(folder / "long.bk", Bytes(ParameterStore::ParameterBlockCapacity + 1, 7), SampleReports);

    const struct {
        const char* name;
        std::optional<std::string> chosen;
        std::vector<std::string> messages;
    } cases[] = {
        {"cancelled", std::nullopt, {}},
        {"missing", folder / "missing.bk", {"file open fail"}},
        {"folder", folder.Path().string(), {"file open fail"}},
        {"empty", folder / "empty.bk", {"Serialize error"}},
        {"cut", folder / "cut.bk", {"Serialize error"}},
        {"block longer than the printer's", folder / "long.bk", {"Serialize error"}},
    };
    for (const auto& c : cases) {
        // A fresh rig for each case, so a partial restore in one case cannot mask another.
        BackupPageRig t;
        t.store.parameterBlock.fill(0xAB);
        t.store.parameterBlockLength = 4;
        t.store.systemData = {"kept"};
        t.store.errorLogData = {"kept too"};
        t.Show();
        const auto block = t.store.parameterBlock;
        const Reports reports = t.StoreReports();
        const auto texts = t.PageTexts();

        // A nullopt answer is the user cancelling the open-file dialog; that case expects no
        // message at all.
        t.prompter.openFileAnswers.push_back(c.chosen);
        t.Button(BackupPage::RestoreFromFileId)->click();

        EXPECT_EQ(t.prompter.messages, c.messages) << c.name;
        EXPECT_EQ(t.store.parameterBlock, block) << c.name;
        EXPECT_EQ(t.StoreReports(), reports) << c.name;
        EXPECT_EQ(t.PageTexts(), texts) << c.name;
        // Send to Printer is enabled only by a complete restore, so every one of these cases
        // leaves it disabled.
        EXPECT_FALSE(t.SendEnabled()) << c.name;
    }
}

namespace {
// An open-file dialog that wanders off to another folder, as some do.
class WanderingPrompter : public FakePrompter {
public:
    // Changing the process's working directory while the dialog is open lets the test check that
    // the page restores it afterwards.
    std::optional<std::string> ChooseOpenFile(const std::string& filter) override
    {
        std::filesystem::current_path("/");
        return FakePrompter::ChooseOpenFile(filter);
    }
};
}  // namespace

TEST(BackupPageRig, RestoreKeepsTheCurrentDirectory)
{
    TempFolder folder;
    WriteBackup(folder / "good.bk", {1}, SampleReports);
    CurrentDirectory inside(folder.Path());
    const auto before = std::filesystem::current_path();
    // One pass restores the relative name "good.bk" and one cancels. Both passes must leave the
    // working directory as it was before the dialog.
    for (std::optional<std::string> chosen : {std::optional<std::string>("good.bk"), std::optional<std::string>()}) {
        BackupPageRig t;
        WanderingPrompter wandering;
        // A separate page is built on the rig's store and session so that it asks the wandering
        // prompter instead of the rig's.
        BackupPage page(t.store, t.session, wandering);
        page.show();
        wandering.openFileAnswers.push_back(chosen);
        ControlAs<QAbstractButton>(page, BackupPage::RestoreFromFileId)->click();
        if (chosen) {
            // The relative name only resolves if the page looks it up in the directory that was
            // current before the dialog moved it.
            EXPECT_TRUE(wandering.messages.empty());  // the relative name was found
            EXPECT_EQ(t.store.systemData, SampleReports[0]);
        }
        EXPECT_EQ(std::filesystem::current_path(), before);
    }
}

TEST(BackupPageRig, SendToPrinterWritesTheRestoredBlockCutOrPaddedToTheLengthLastRead)
{
    const struct {
        Bytes restored;
        uint32_t length;
        Bytes sent;
    } cases[] = {
        {{1, 2, 3, 4, 5}, 8, {1, 2, 3, 4, 5, 0, 0, 0}},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 4, {1, 2, 3, 4}},
        {{1, 2}, 0, {}},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        WriteBackup(folder / "b.bk", c.restored, SampleReports);
        EmulatorConfig config;
        config.transferReference = 0x80000001u;  // a reference with the top bit set is negative
        BackupPageRig t(config);
        t.store.parameterBlockLength = c.length;
        t.Show();
        t.Restore(folder / "b.bk");
        // The ASSERT stops the case early, because the clicks below would do nothing with Send
        // disabled.
        ASSERT_TRUE(t.SendEnabled());

        t.printer.ClearLog();
        t.Button(BackupPage::SendToPrinterId)->click();
        ASSERT_TRUE(WaitForPrinterAction());

        // The reference is printed as a signed 32-bit number: 0x80000001 read as int32 is
        // -2147483647. The length is printed in decimal.
        const std::string command = "GhostWrite( -2147483647 , " + std::to_string(c.length) + " ,B)\n";
        // The length sits in the eighth byte of this expected header, so the cases keep their
        // lengths below 256.
        const Bytes header = {0x23, 0x24, 0x25, 0x00, 0, 0, 0, static_cast<uint8_t>(c.length), 0x0A};
        EXPECT_EQ(t.printer.OutTransfers(),
                  (std::vector<Bytes>{AsBytes(vantrel::maa::StartHeader), header, c.sent, AsBytes(command), AsBytes(vantrel::maa::StopTail)}))
            << c.length;
        EXPECT_EQ(t.printer.ReceivedBlock(), c.sent);
        // A successful write-back disables Send until the next restore.
        EXPECT_FALSE(t.SendEnabled());
        EXPECT_TRUE(t.prompter.messages.empty());
    }
}

namespace {
// Fills in the Add to File dialog once it runs modally, and presses OK.
void SaveThroughTheDialogAs(const std::string& name)
{
    // A zero-delay single shot runs only once the event loop turns, which happens inside the modal
    // dialog's own loop after the Save click opens it.
    QTimer::singleShot(0, [name] {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<AddToFileDialog*>(window); dialog && dialog->isVisible()) {
                ControlAs<QLineEdit>(*dialog, AddToFileDialog::FileNameId)->setText(QString::fromStdString(name));
                ControlAs<QAbstractButton>(*dialog, AddToFileDialog::OkId)->click();
                // If OK left the dialog open, it is rejected here so that the modal loop ends and
                // the test does not hang.
                if (dialog->isVisible()) {
                    ADD_FAILURE() << "the save did not end the dialog";
                    dialog->reject();
                }
                return;
            }
        // No visible Add to File dialog was found when the timer fired.
        ADD_FAILURE() << "no Add to File dialog is shown";
    });
}
}  // namespace

TEST(BackupPageRig, ABackupSavedFromThePrinterPutsItsBlockBackIntoThePrinter)
{
    TempFolder folder;
    BackupPageRig t(DemoPrinterConfig());
    const Bytes original = t.printer.Config().block;
    ASSERT_FALSE(original.empty());
    // A second session on the same link plays the main window's session, which reads the printer's
    // information into the store at startup.
    MaaSession mainWindowSession(t.link);
    InformationQueries queries(mainWindowSession, t.store);
    queries.ReadAtStartup();
    t.Show();
    t.page.RefreshReportPages();
    const Reports readReports = t.StoreReports();

    SaveThroughTheDialogAs(folder / "printer");
    t.Button(BackupPage::SaveToFileId)->click();
    // The dialog adds ".bk" to the typed name "printer".
    ASSERT_TRUE(std::filesystem::exists(folder / "printer.bk"));

    // The printer's block changes after the backup.
    EmulatorConfig changed = t.printer.Config();
    // The printer's block is overwritten with 0x5A at the same size and reread, so the store no
    // longer holds the original bytes.
    changed.block.assign(original.size(), 0x5A);
    t.printer.SetConfig(changed);
    queries.ReadOnRefresh();
    t.page.RefreshReportPages();
    ASSERT_EQ(t.store.parameterBlock[0], 0x5A);

    // Restoring the saved file and sending it must put the original bytes back in the printer.
    t.Restore(folder / "printer.bk");
    t.Button(BackupPage::SendToPrinterId)->click();
    ASSERT_TRUE(WaitForPrinterAction());
    EXPECT_EQ(t.printer.ReceivedBlock(), original);

    queries.ReadOnRefresh();
    ASSERT_EQ(t.store.parameterBlockLength, original.size());
    // Reading the printer again shows the same length and bytes as before the change, and the
    // reports match those read the first time.
    EXPECT_TRUE(std::equal(original.begin(), original.end(), t.store.parameterBlock.begin()));
    EXPECT_EQ(t.StoreReports(), readReports);
    EXPECT_TRUE(t.prompter.messages.empty());
}

// A write-back that did not go through, at every request of it, failing or
// with the printer unplugged: one message names the parameter block, "Send to
// Printer" stays enabled, and the next press sends the block whole.
TEST(BackupPageRig, AWriteBackThatDidNotGoThroughSaysSoAndCanBeSentAgain)
{
    TempFolder folder;
    const Bytes block = {9, 8, 7, 6, 5};
    WriteBackup(folder / "b.bk", block, SampleReports);
    BackupPageRig t;
    t.store.parameterBlockLength = 5;
    t.Show();
    t.Restore(folder / "b.bk");
    t.printer.ClearLog();
    t.Button(BackupPage::SendToPrinterId)->click();
    ASSERT_TRUE(WaitForPrinterAction());
    // The request count of one clean write-back bounds the fault loops below, so a fault is
    // injected at each request of it in turn.
    const int requests = t.printer.RequestCount();
    ASSERT_EQ(t.printer.ReceivedBlock(), block);

    enum class Fault { Fails, Unplugged };
    for (Fault fault : {Fault::Fails, Fault::Unplugged}) {
        for (int r = 0; r < requests; ++r) {
            SCOPED_TRACE(std::string(fault == Fault::Fails ? "fails" : "unplugged") + " at request " +
                         std::to_string(r));
            // Each pass restores again first; a restore is what enables Send.
            t.Restore(folder / "b.bk");
            t.printer.ClearLog();
            EmulatorFaults faults;
            (fault == Fault::Fails ? faults.failAt : faults.unplugFrom) = r;
            t.printer.SetFaults(faults);
            t.prompter.messages.clear();
            t.Button(BackupPage::SendToPrinterId)->click();
            ASSERT_TRUE(WaitForPrinterAction());
            ASSERT_EQ(t.prompter.messages.size(), 1u);
            // Only the start of the message is fixed; after the "=== " marker it goes on with text
            // that depends on the failure.
            EXPECT_EQ(t.prompter.messages[0].rfind("The printer may not have received the parameter block.\n\n=== ", 0),
                      0u)
                << t.prompter.messages[0];
            // A write-back that may not have arrived leaves Send enabled, so the user can press it
            // again.
            EXPECT_TRUE(t.SendEnabled());

            t.printer.SetFaults({});
            // After an unplug the faults alone are not enough: the printer must be plugged in
            // again before the retry.
            if (fault == Fault::Unplugged)
                t.printer.PlugInAgain();
            t.printer.ClearLog();
            t.prompter.messages.clear();
            t.Button(BackupPage::SendToPrinterId)->click();
            ASSERT_TRUE(WaitForPrinterAction());
            // The retry sends the whole block, not just the part after the failure.
            EXPECT_EQ(t.printer.ReceivedBlock(), block);
            EXPECT_TRUE(t.prompter.messages.empty());
            EXPECT_FALSE(t.SendEnabled());
        }
    }
}

// Enter (the main keyboard's Return and the keypad's Enter), with the page
// in a dialog whose Enter is the page's OK command, Send to Printer: it
// writes the block back only while Send to Printer is enabled, that is once
// after each restore, and never before the first.
TEST(BackupPageRig, EnterWritesTheBlockBackOnlyWhileSendToPrinterIsEnabled)
{
    TempFolder folder;
    const Bytes block = {9, 8, 7};
    WriteBackup(folder / "b.bk", block, SampleReports);
    QDialog window;  // before the page, which leaves it first
    BackupPageRig t;
    t.store.parameterBlockLength = 3;
    t.page.setParent(&window);
    t.page.OnSetActive();
    // Save and Restore open dialogs of their own: Enter presses them only when they have the focus.
    for (int id : {BackupPage::SaveToFileId, BackupPage::RestoreFromFileId})
        ControlAs<QPushButton>(t.page, id)->setAutoDefault(false);
    // Making Send the default button gives Enter in the dialog the same effect as clicking Send.
    auto* send = ControlAs<QPushButton>(t.page, BackupPage::SendToPrinterId);
    send->setDefault(true);
    t.page.show();
    window.resize(800, 600);
    ASSERT_TRUE(ShowActive(window));
    QWidget* tabs = t.page.ReportTabs().TabBar();
    tabs->setFocus();
    // Return and keypad Enter are pressed on the Send button and on the tab bar. The clicked
    // signal is then emitted directly, so every path to the command is tried while Send is
    // disabled.
    const auto pressEnterEverywhere = [&] {
        for (QWidget* target : {static_cast<QWidget*>(send), tabs}) {
            QTest::keyClick(target, Qt::Key_Return);
            QTest::keyClick(target, Qt::Key_Enter, Qt::KeypadModifier);
        }
        emit send->clicked();  // the OK command itself, whatever sends it, finds it disabled too
    };

    ASSERT_FALSE(t.SendEnabled());
    pressEnterEverywhere();
    // No request at all reaches the printer before the first restore.
    EXPECT_EQ(t.printer.RequestCount(), 0);  // nothing before a restore

    t.Restore(folder / "b.bk");
    ASSERT_TRUE(t.SendEnabled());
    // One keypad Enter on the tab bar is enough to write the block back while Send is enabled.
    QTest::keyClick(tabs, Qt::Key_Enter, Qt::KeypadModifier);
    ASSERT_TRUE(WaitForPrinterAction());
    EXPECT_EQ(t.printer.ReceivedBlock(), block);
    EXPECT_FALSE(t.SendEnabled());

    t.printer.ClearLog();
    pressEnterEverywhere();
    // Once the write-back succeeds, Send is disabled again and none of the same presses reach the
    // printer.
    EXPECT_EQ(t.printer.RequestCount(), 0);  // one write-back per restore
    EXPECT_TRUE(t.prompter.messages.empty());
}
