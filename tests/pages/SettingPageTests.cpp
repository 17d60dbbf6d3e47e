// The Direct Setting page: what it shows and enables for the store's values,
// and exactly which commands "Send to Printer" puts on the wire.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "support/FakePrompter.h"

#include "support/GuiHarness.h"
#include "support/HoldingBus.h"
#include "support/WaitForPrinterAction.h"
#include "support/WhenProgressShows.h"
#include "link/PipeTransport.h"
#include "maa/MaaSession.h"
#include "pages/DirectSettingPage.h"
#include "store/ParameterStore.h"
#include "ui/DialogBuilder.h"
#include "ui/IpAddressControl.h"

using vantrel::emulator::DemoPrinterConfig;
using vantrel::emulator::EmulatedUsbBus;
using vantrel::emulator::EmulatorFaults;
using vantrel::emulator::PrinterEmulator;
using vantrel::link::Bytes;
using vantrel::link::Diagnostics;
using vantrel::link::PipeTransport;
using vantrel::maa::MaaSession;
using vantrel::pages::DirectSettingPage;
using vantrel::store::ParameterStore;
using vantrel::ui::ControlAs;
using vantrel::ui::ControlById;
using vantrel::ui::IpAddressControl;
using vantrel::ui::ProgressWindow;

namespace {
// The printer is declared before the bus and attached to it in the constructor. The transport
// talks through a HoldingBus wrapped around the real bus, so a test can stall one transfer.
class SettingPageTest : public ::testing::Test {
protected:
    SettingPageTest()
    {
        bus.Attach(printer);
        store.serialNumber = "VT4200A0012345";
        store.ipAddress = "192.168.0.10";
        store.gateway = "192.168.0.1";
    }

    // Shows the page in an active window, which creates its controls.
    void Open()
    {
        page.resize(700, 400);
        ASSERT_TRUE(ShowActive(page));
        // The log is cleared after showing the page, so the sends' checks count only requests made
        // from this point on.
        printer.ClearLog();
    }
    // 1001 is the serial number edit, 1013 the IP address and 1017 the gateway, as the tests below
    // use them; 1 is Send to Printer.
    QLineEdit* Serial() { return ControlAs<QLineEdit>(page, 1001); }
    IpAddressControl* Address(int id) { return ControlAs<IpAddressControl>(page, id); }
    QPushButton* Send() { return ControlAs<QPushButton>(page, 1); }

    // Selecting all and pressing Delete empties the edit by keys, so the page sees the same edit
    // events a user would cause.
    void Retype(QLineEdit* edit, const QString& text)
    {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }
    void RetypeAddress(int id, const char* dotted)
    {
        IpAddressControl* control = Address(id);
        // Every field is emptied first, so that no old digits remain when the focus moves on.
        for (int i = 0; i < IpAddressControl::FieldCount; ++i) {
            control->Field(i)->setFocus();
            control->Field(i)->selectAll();
            QTest::keyClick(control->Field(i), Qt::Key_Delete);
        }
        control->Field(0)->setFocus();
        // Each key goes where the focus is: dots and full fields move it on.
        for (const char* c = dotted; *c; ++c)
            QTest::keyClick(QApplication::focusWidget(), *c);
    }
    // The send runs under a progress window; the page is active again after it.
    void ClickSend()
    {
        QTest::mouseClick(Send(), Qt::LeftButton);
        EXPECT_TRUE(WaitForPrinterAction());
        // The progress window took the activation; showing the page active again puts the next
        // keys back on the page.
        EXPECT_TRUE(ShowActive(page));
    }

    // The commands of one send, checked to sit inside one session.
    std::vector<std::string> SentCommands()
    {
        std::vector<Bytes> out = printer.OutTransfers();
        EXPECT_GE(out.size(), 2u);
        if (out.size() >= 2) {
            // The first and last transfers must be the session's start and stop, so all commands
            // returned went inside one session.
            EXPECT_EQ(AsText(out.front()), std::string("\x1bwMAASTART", 10));
            EXPECT_EQ(AsText(out.back()), "MAA-STOP\n");
        }
        // The command list is returned even when the markers are wrong, so a test still reports
        // which commands were sent.
        return printer.Commands();
    }

    PrinterEmulator printer{DemoPrinterConfig()};
    EmulatedUsbBus bus;
    HoldingBus holding{bus};
    ParameterStore store;
    PipeTransport transport{holding, Diagnostics::Silent()};
    MaaSession session{transport};
    FakePrompter prompter;
    DirectSettingPage page{store, session, prompter};
};

struct ValidityCase {
    int serial, gateway, ipAddress;
    // Enabled: 1172, 1001, 1011, 1017, 1007, 1013, 65535, 1.
    std::vector<bool> enabled;
};
}  // namespace

TEST_F(SettingPageTest, EnablesWhatThePrinterReported)
{
    // From the cases: a valid serial number enables 1172, 1001 and 1. A valid gateway enables
    // 1011, 1017, 65535 and 1. A valid IP address enables 1007, 1013, 65535 and 1. With nothing
    // valid, everything is disabled.
    const int ids[] = {1172, 1001, 1011, 1017, 1007, 1013, 65535, 1};
    const ValidityCase cases[] = {
        {0, 0, 0, {false, false, false, false, false, false, false, false}},
        {0, 0, 1, {false, false, false, false, true, true, true, true}},
        {0, 1, 0, {false, false, true, true, false, false, true, true}},
        {1, 0, 0, {true, true, false, false, false, false, false, true}},
        {1, 1, 1, {true, true, true, true, true, true, true, true}},
    };
    Open();
    for (const ValidityCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.serial << c.gateway << c.ipAddress);
        store.serialNumberValid = c.serial;
        store.gatewayValid = c.gateway;
        store.ipAddressValid = c.ipAddress;
        // The validity flags take effect only when the page is refreshed from the store.
        page.RefreshFromStore();
        for (std::size_t i = 0; i < std::size(ids); ++i)
            EXPECT_EQ(ControlById(page, ids[i])->isEnabled(), c.enabled[i]) << ids[i];
    }
}

TEST_F(SettingPageTest, ShowsTheStoreValuesAsTheAddressConversionReadsThem)
{
    struct {
        const char* text;
        uint32_t shown;
    } const cases[] = {
        {"192.168.0.10", 0xC0A8000Au},
        {"FALSE", 0xFFFFFFFFu},  // the failed query: not an address
        {"TRUE", 0xFFFFFFFFu},
        {"10.1", 0x0A000001u},   // short form
        {"0x7f.1", 0x7F000001u}, // numeric form
        {"", 0xFFFFFFFFu},
    };
    Open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        store.ipAddress = c.text;
        store.gateway = c.text;
        page.RefreshFromStore();
        uint32_t ip = 0, gateway = 0;
        Address(1013)->GetAddress(ip);
        Address(1017)->GetAddress(gateway);
        EXPECT_EQ(ip, c.shown);
        EXPECT_EQ(gateway, c.shown);
    }
    EXPECT_EQ(Serial()->text(), "VT4200A0012345");
}

TEST_F(SettingPageTest, RefreshBeforeTheControlsExistDoesNothing)
{
    page.RefreshFromStore();
    // Without being shown, the page has no controls, so the refresh changes nothing and the serial
    // number text stays empty.
    EXPECT_FALSE(page.IsInitialised());
    EXPECT_EQ(ControlById(page, 1001), nullptr);
    EXPECT_EQ(page.SerialNumberText(), "");
}

TEST_F(SettingPageTest, SerialNumberEditRefusesTheSeventeenthCharacter)
{
    Open();
    // The edit takes 16 characters; the seventeenth, Q, is refused.
    Retype(Serial(), "ABCDEFGHIJKLMNOPQ");
    EXPECT_EQ(Serial()->text(), "ABCDEFGHIJKLMNOP");

    // A longer serial number from the printer is shown whole, and typing cannot lengthen it.
    store.serialNumber = "SERIAL-NUMBER-OF-20C";
    // A 20-character value set from the store is shown whole, even past the 16-character limit.
    page.RefreshFromStore();
    EXPECT_EQ(Serial()->text(), "SERIAL-NUMBER-OF-20C");
    Serial()->setFocus();
    QTest::keyClick(Serial(), Qt::Key_End);
    QTest::keyClicks(Serial(), "X");
    EXPECT_EQ(Serial()->text(), "SERIAL-NUMBER-OF-20C");
}

TEST_F(SettingPageTest, SendWithoutAddressEditsSendsTheTypedSerialNumberOnly)
{
    Open();
    // The percent sign, quote and parenthesis must reach the printer unchanged inside the command.
    Retype(Serial(), "NEW-SN%\")9");  // the click moves the focus, which takes the text
    ClickSend();
    EXPECT_EQ(SentCommands(), (std::vector<std::string>{Flash("SET_SerialNumber", "NEW-SN%\")9")}));

    printer.ClearLog();
    Retype(Serial(), "");
    ClickSend();
    // An emptied edit still sends the serial number command, with an empty value.
    EXPECT_EQ(SentCommands(), (std::vector<std::string>{Flash("SET_SerialNumber", "")}));
    EXPECT_EQ(store.serialNumber, "VT4200A0012345");  // the page never writes the store
}

TEST_F(SettingPageTest, EditedAddressesFollowTheSerialNumberIpAddressFirst)
{
    Open();
    // The gateway is typed first, but the IP address command is still sent before it.
    RetypeAddress(1017, "10.0.0.254");
    RetypeAddress(1013, "10.0.0.7");
    ClickSend();
    EXPECT_EQ(SentCommands(), (std::vector<std::string>{
                                  Flash("SET_SerialNumber", "VT4200A0012345"),
                                  Flash("SET_IP_Address", "10.0.0.7"),
                                  Flash("SET_Gateway", "10.0.0.254"),
                              }));
    // Success clears both pending marks.
    EXPECT_EQ(page.Pending().testFlag(vantrel::pages::DirectSettingPage::PendingSetting::IpAddress), 0);
    EXPECT_EQ(page.Pending().testFlag(vantrel::pages::DirectSettingPage::PendingSetting::Gateway), 0);

    printer.ClearLog();
    ClickSend();  // the marks went with the first send
    EXPECT_EQ(SentCommands(), (std::vector<std::string>{Flash("SET_SerialNumber", "VT4200A0012345")}));
}

TEST_F(SettingPageTest, AddressEditedBeforeARefreshIsSentAsEdited)
{
    Open();
    RetypeAddress(1013, "172.16.5.9");
    // Moving the focus out of the address control is what records the edit as pending, before the
    // refresh redraws the control.
    Serial()->setFocus();
    page.RefreshFromStore();
    uint32_t shown = 0;
    Address(1013)->GetAddress(shown);
    EXPECT_EQ(shown, 0xC0A8000Au);
    ClickSend();
    EXPECT_EQ(SentCommands(), (std::vector<std::string>{
                                  Flash("SET_SerialNumber", "VT4200A0012345"),
                                  Flash("SET_IP_Address", "172.16.5.9"),
                              }));
}

TEST_F(SettingPageTest, NoSerialNumberFromThePrinterMeansNoSerialNumberSent)
{
    store.serialNumber = "FALSE";
    store.serialNumberValid = 0;
    Open();
    ClickSend();
    // With the serial number invalid, a send with no address edits still opens and closes a
    // session but sends no command.
    EXPECT_TRUE(SentCommands().empty());

    printer.ClearLog();
    RetypeAddress(1013, "10.1.2.3");
    ClickSend();
    EXPECT_EQ(SentCommands(), (std::vector<std::string>{Flash("SET_IP_Address", "10.1.2.3")}));
}

TEST_F(SettingPageTest, StepingThroughAddressFieldsMarksTheAddressPending)
{
    Open();
    IpAddressControl* gateway = Address(1017);
    gateway->setFocus();
    // Moving from field 0 into field 1 with the arrow keys marks the gateway pending without any
    // change to it, so the store's value is sent.
    QTest::keyClick(gateway->Field(0), Qt::Key_End);
    QTest::keyClick(gateway->Field(0), Qt::Key_Right);
    ClickSend();
    EXPECT_EQ(SentCommands(), (std::vector<std::string>{
                                  Flash("SET_SerialNumber", "VT4200A0012345"),
                                  Flash("SET_Gateway", "192.168.0.1"),
                              }));
}

// A send that did not go through, at every request of it, failing or with the
// printer unplugged: one message names what may not have arrived, the address
// marks of what failed stay, and the next send sends exactly those again.
TEST_F(SettingPageTest, ASendThatDidNotGoThroughSaysSoAndTheNextSendRetriesWhatFailed)
{
    Open();
    auto editBoth = [this] {
        RetypeAddress(1013, "10.0.0.7");
        RetypeAddress(1017, "10.0.0.254");
        printer.ClearLog();
    };
    editBoth();
    ClickSend();
    // The request count of one clean send bounds the fault loops below.
    const int requests = printer.RequestCount();
    ASSERT_TRUE(prompter.messages.empty());

    enum class Fault { Fails, Unplugged };
    for (Fault fault : {Fault::Fails, Fault::Unplugged}) {
        for (int r = 0; r < requests; ++r) {
            SCOPED_TRACE(std::string(fault == Fault::Fails ? "fails" : "unplugged") + " at request " +
                         std::to_string(r));
            editBoth();
            EmulatorFaults faults;
            (fault == Fault::Fails ? faults.failAt : faults.unplugFrom) = r;
            printer.SetFaults(faults);
            prompter.messages.clear();
            ClickSend();
            ASSERT_EQ(prompter.messages.size(), 1u);
            const std::string& message = prompter.messages[0];
            // Each failure names what may not have arrived and how to try again.
            EXPECT_EQ(message.rfind("The printer may not have received the ", 0), 0u) << message;
            EXPECT_NE(message.find("Press \"Send to Printer\" to try again."), std::string::npos) << message;
            const bool ipMissed = message.find("IP address") != std::string::npos;
            const bool gatewayMissed = message.find("gateway") != std::string::npos;
            // The pending marks left after a failure match the settings the message names.
            EXPECT_EQ(page.Pending().testFlag(vantrel::pages::DirectSettingPage::PendingSetting::IpAddress), ipMissed ? 1 : 0);
            EXPECT_EQ(page.Pending().testFlag(vantrel::pages::DirectSettingPage::PendingSetting::Gateway), gatewayMissed ? 1 : 0);

            // Back to a working printer: the next send carries what failed, and no more.
            printer.SetFaults({});
            if (fault == Fault::Unplugged)
                printer.PlugInAgain();
            printer.ClearLog();
            prompter.messages.clear();
            ClickSend();
            // The serial number is sent on every send; only the addresses named in the failure
            // message are sent again.
            std::vector<std::string> expected{Flash("SET_SerialNumber", "VT4200A0012345")};
            if (ipMissed)
                expected.push_back(Flash("SET_IP_Address", "10.0.0.7"));
            if (gatewayMissed)
                expected.push_back(Flash("SET_Gateway", "10.0.0.254"));
            EXPECT_EQ(SentCommands(), expected);
            EXPECT_TRUE(prompter.messages.empty());
            EXPECT_EQ(page.Pending().testFlag(vantrel::pages::DirectSettingPage::PendingSetting::IpAddress), 0);
            EXPECT_EQ(page.Pending().testFlag(vantrel::pages::DirectSettingPage::PendingSetting::Gateway), 0);
        }
    }
}

TEST_F(SettingPageTest, AFailedSendIsNamedWithTheTextOfItsFirstFailure)
{
    Open();
    RetypeAddress(1013, "10.0.0.7");
    printer.ClearLog();
    // Requests: 0 start, 1 its acknowledgement, 2 the serial number command,
    // then its reply; the IP address command's write follows, then its reply
    // (none when the write failed), the stop and its acknowledgement.
    ClickSend();
    // In the clean send, four requests belong to the start, its acknowledgement, the stop and its
    // acknowledgement; the rest are split evenly between the two commands. With 8 requests,
    // perCommand is 2 and ipWrite is 4.
    const int perCommand = (printer.RequestCount() - 4) / 2;
    // After the start (0) and its acknowledgement (1) come the serial number command's perCommand
    // requests, so the IP address command's write is the next request.
    const int ipWrite = 2 + perCommand;
    const struct {
        std::vector<int> failing;
        const char* message;
    } cases[] = {
        {{ipWrite},
         "The printer may not have received the IP address.\n\n"
         "=== Write fail to send script file ===\n\n"
         "Press \"Send to Printer\" to try again."},
        // The stop failing too puts every setting in doubt; the cause named is still the first.
        {{ipWrite, ipWrite + 2},
         "The printer may not have received the serial number and the IP address.\n\n"
         "=== Write fail to send script file ===\n\n"
         "Press \"Send to Printer\" to try again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failing.size());
        RetypeAddress(1013, "10.0.0.7");
        printer.ClearLog();
        EmulatorFaults faults;
        faults.failAtEach = c.failing;
        printer.SetFaults(faults);
        prompter.messages.clear();
        ClickSend();
        ASSERT_EQ(prompter.messages.size(), 1u);
        EXPECT_EQ(prompter.messages[0], c.message);
        // After either failure, the IP address stays marked pending for the next send.
        EXPECT_EQ(page.Pending().testFlag(vantrel::pages::DirectSettingPage::PendingSetting::IpAddress), 1);
    }
}

TEST_F(SettingPageTest, ACancelledSendSaysItWasCancelled)
{
    Open();
    RetypeAddress(1013, "10.0.0.7");
    // The printer stops answering at the serial number command (request 2);
    // the user presses Cancel.
    holding.HoldTransfer(2);
    WhenProgressShows([](ProgressWindow& window) { window.CancelButton()->click(); });
    ClickSend();
    // Passing -1 releases the hold, so later transfers are no longer stalled.
    holding.HoldTransfer(-1);
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0], "Sending was cancelled. Not sent to the printer: the serial number and the IP address.");
    EXPECT_EQ(page.Pending().testFlag(vantrel::pages::DirectSettingPage::PendingSetting::IpAddress), 1);
    // Even after the cancel, the last transfer on the wire is the session's stop.
    EXPECT_EQ(AsText(printer.OutTransfers().back()), "MAA-STOP\n");
}
