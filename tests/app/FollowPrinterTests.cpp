// The main window follows its printer as printers are plugged in and out:
// it says so at once, fails requests to a printer that is gone without
// waiting, and switches to another printer only whole.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "app/MainDialog.h"
#include "app/PrinterBar.h"
#include "app/ToolApplication.h"
#include "emulator/EmulatedUsbBus.h"
#include "pages/DirectSettingPage.h"
#include "support/FakePrompter.h"
#include "support/ShowActive.h"
#include "support/WaitForPrinterAction.h"
#include "support/WhenReady.h"
#include "ui/DialogBuilder.h"
#include "ui/IpAddressControl.h"
#include "ui/PrinterAction.h"

using vantrel::app::MainDialog;
using vantrel::app::PrinterBar;
using vantrel::app::ToolApplication;
using vantrel::emulator::DemoPrinterConfig;
using vantrel::emulator::EmulatedUsbBus;
using vantrel::emulator::EmulatorConfig;
using vantrel::emulator::EmulatorFaults;
using vantrel::emulator::PrinterEmulator;
using vantrel::link::ConnectionSettings;
using vantrel::link::Diagnostics;
using vantrel::link::UsbBus;
using vantrel::ui::ControlAs;
using vantrel::ui::IpAddressControl;

namespace {
EmulatorConfig Printer(const char* model, const char* serial, const char* ip, const char* gateway)
{
    EmulatorConfig config = DemoPrinterConfig();
    config.deviceId = std::string("MFG:Vantrel;CMD:MAA;MDL:") + model + ";SN:" + serial + ";";
    config.serialNumber = serial;
    config.ipAddress = ip;
    config.gateway = gateway;
    return config;
}

// The device search's standard output into `out`; nothing else.
Diagnostics Capturing(std::string& out)
{
    Diagnostics diagnostics = Diagnostics::Silent();
    diagnostics.standardOutput = [&out](const std::string& text) { out += text; };
    return diagnostics;
}

struct Bench {
    std::unique_ptr<UsbBus> Bus()
    {
        auto owned = std::make_unique<EmulatedUsbBus>();
        owned->Attach(mine);
        bus = owned.get();
        return owned;
    }
    // Opens the main window on `mine`, active, its watch begun.
    void Open()
    {
        ASSERT_TRUE(app.Library().Initialise());
        window = std::make_unique<MainDialog>(app);
        ASSERT_TRUE(window->OnInitDialog());
        ASSERT_TRUE(ShowActive(*window));
    }
    QString Notice() const { return window->Printers()->Notice()->text(); }
    bool NoticeSays(const char* text)
    {
        return WaitUntil([&] { return Notice().contains(QString::fromLatin1(text)); });
    }
    QString Model() const { return ControlAs<QLabel>(*window, 1006)->text(); }

    PrinterEmulator mine{Printer("LX-4200", "MINE-1", "192.168.0.10", "192.168.0.1")};
    PrinterEmulator other{Printer("LX-9000", "OTHER-2", "10.0.0.2", "10.0.0.1")};
    EmulatedUsbBus* bus = nullptr;
    FakePrompter prompter;
    std::string standardOutput;  // what the device search said there
    ToolApplication app{Bus(), prompter, [](int) {}, ConnectionSettings{std::nullopt, {}, Capturing(standardOutput)}};
    std::unique_ptr<MainDialog> window;
};
}  // namespace

// Another program holds the first of two printers: the window works with the
// second, and the device search says on the standard output that it passed
// the first over.
TEST(FollowPrinter, AHeldFirstPrinterIsPassedOverWithTheSearchLine)
{
    Bench b;
    b.mine.SetFaults([] {
        EmulatorFaults faults;
        faults.busy = true;
        return faults;
    }());
    b.bus->Attach(b.other);
    b.Open();
    EXPECT_EQ(b.Model(), "LX-9000");
    EXPECT_EQ(b.app.Store().serialNumber, "OTHER-2");
    EXPECT_FALSE(b.window->ReadStatus()->isVisible());
    EXPECT_NE(b.standardOutput.find("\r\nInvalide Device Handle(GetLastError=-6)!!"), std::string::npos)
        << b.standardOutput;
    EXPECT_TRUE(b.mine.OutTransfers().empty());
    b.window->DestroyWindow();
}

// Unplugged: the window says so at once; Refresh and a send fail at once
// saying why, reaching no printer; plugged in again, it is back and read.
TEST(FollowPrinter, AnUnpluggedPrinterIsSaidGoneAtOnceAndReadAgainWhenBack)
{
    Bench b;
    b.Open();
    EXPECT_TRUE(b.window->Printers()->isHidden());  // one printer, nothing happened: the window as it was

    b.bus->Unplug(b.mine);
    ASSERT_TRUE(b.NoticeSays("The printer LX-4200 (serial MINE-1) was unplugged. Plug it in again to go on."));
    EXPECT_TRUE(b.window->Printers()->isVisible());
    EXPECT_EQ(b.window->Printers()->Notice()->accessibleName(), b.Notice());
    EXPECT_TRUE(b.window->rect().contains(b.window->Printers()->geometry()));

    // The other printer, plugged in meanwhile, is offered, never read in its place.
    b.bus->PlugIn(b.other);
    ASSERT_TRUE(b.NoticeSays("Another printer arrived: LX-9000 (serial OTHER-2)."));
    b.mine.ClearLog();
    b.window->Sheet().settingPage->SendTypedEdits();
    ASSERT_TRUE(WaitForPrinterAction());
    ASSERT_FALSE(b.prompter.details.empty());
    EXPECT_NE(b.prompter.details.back().find("LX-4200 (serial MINE-1) was unplugged"), std::string::npos)
        << b.prompter.messages.back() << "\n" << b.prompter.details.back();
    b.window->OnRefresh();
    ASSERT_TRUE(WaitForPrinterAction());
    EXPECT_EQ(b.window->ReadStatus()->text().toStdString(),
              "Refresh did not complete: Opening the printer's session failed: no printer found.");
    EXPECT_NE(b.window->ReadStatus()->toolTip().indexOf("LX-4200 (serial MINE-1) was unplugged"), -1)
        << b.window->ReadStatus()->toolTip().toStdString();
    EXPECT_TRUE(b.other.OutTransfers().empty());

    b.bus->PlugIn(b.mine);
    ASSERT_TRUE(b.NoticeSays("The printer LX-4200 (serial MINE-1) is back."));
    b.mine.ClearLog();
    b.window->OnRefresh();
    ASSERT_TRUE(WaitForPrinterAction());
    EXPECT_FALSE(b.window->ReadStatus()->isVisible());
    EXPECT_FALSE(b.mine.OutTransfers().empty());
    EXPECT_TRUE(b.other.OutTransfers().empty());
    b.window->DestroyWindow();
}

// Switching, from the offer or from the list, keyboard alone: the pages then
// hold the other printer's values only, also when its read stops short.
TEST(FollowPrinter, ASwitchShowsTheOtherPrintersValuesOnly)
{
    Bench b;
    b.Open();
    b.other.SetFaults([] {
        EmulatorFaults faults;
        faults.unplugFrom = 11;  // gone once the reports are read
        return faults;
    }());
    b.bus->PlugIn(b.other);
    ASSERT_TRUE(b.NoticeSays("Another printer arrived: LX-9000 (serial OTHER-2)."));
    QPushButton* offer = b.window->Printers()->SwitchButton();
    ASSERT_TRUE(offer->isVisible());
    QTest::mouseClick(offer, Qt::LeftButton);
    ASSERT_TRUE(WaitForPrinterAction());

    EXPECT_EQ(b.Model(), "LX-9000");
    EXPECT_EQ(b.app.Store().serialNumber, "OTHER-2");
    EXPECT_EQ(b.app.Store().ipAddress, "10.0.0.2");
    EXPECT_EQ(b.app.Store().gateway, "10.0.0.1");
    EXPECT_TRUE(b.app.Store().systemData.empty());  // never read: not the first printer's
    EXPECT_TRUE(b.window->ReadStatus()->isVisible());
    // The list names the printer the values came from (gone by now, or about to be).
    EXPECT_TRUE(b.window->Printers()->Chooser()->currentText().startsWith("LX-9000 (serial OTHER-2) on usb:1-2:1.0"));

    // Back to the first printer through the list, by keyboard.
    ASSERT_TRUE(b.NoticeSays("was unplugged"));  // the second printer went away during its read
    QComboBox* chooser = b.window->Printers()->Chooser();
    EXPECT_EQ(chooser->accessibleName(), "Printer whose values the pages show");
    chooser->setFocus();
    const int mineAt = chooser->findData(QStringLiteral("usb:1-1:1.0"));
    ASSERT_GE(mineAt, 0);
    QTest::keyClick(chooser, mineAt < chooser->currentIndex() ? Qt::Key_Up : Qt::Key_Down);
    ASSERT_TRUE(WaitForPrinterAction());
    EXPECT_EQ(b.Model(), "LX-4200");
    EXPECT_EQ(b.app.Store().serialNumber, "MINE-1");
    EXPECT_EQ(b.app.Store().gateway, "192.168.0.1");
    EXPECT_FALSE(b.window->ReadStatus()->isVisible());
    b.window->DestroyWindow();
}

// Edits not sent are asked about before a switch, as before the end; the
// printer followed already, chosen again in the list, is no switch at all.
// Edits thrown away at a switch are gone: none of them reaches the other
// printer, nor is asked about again.
TEST(FollowPrinter, EditsNotSentAreAskedAboutBeforeASwitch)
{
    Bench b;
    b.Open();
    b.bus->PlugIn(b.other);
    ASSERT_TRUE(b.NoticeSays("Another printer arrived"));
    QLineEdit* serial = ControlAs<QLineEdit>(*b.window->Sheet().settingPage, 1001);
    ASSERT_NE(serial, nullptr);
    serial->setText(QStringLiteral("TYPED"));
    IpAddressControl* ipAddress = ControlAs<IpAddressControl>(*b.window->Sheet().settingPage, 1013);
    ASSERT_NE(ipAddress, nullptr);
    QLineEdit* lastField = ipAddress->Field(IpAddressControl::FieldCount - 1);
    lastField->setFocus();
    lastField->selectAll();
    QTest::keyClicks(lastField, QStringLiteral("99"));
    ASSERT_EQ(b.window->Sheet().settingPage->IpAddressText(), "192.168.0.99");

    // To the printer list, as the user goes to choose there.
    QComboBox* chooser = b.window->Printers()->Chooser();
    chooser->setFocus();
    const int mineAt = chooser->findData(QStringLiteral("usb:1-1:1.0"));
    ASSERT_EQ(chooser->currentIndex(), mineAt);
    b.mine.ClearLog();
    emit chooser->activated(mineAt);  // the printer followed already
    EXPECT_TRUE(b.prompter.unsentQuestions.empty());
    EXPECT_FALSE(vantrel::ui::PrinterActions::Instance().Running());
    EXPECT_EQ(serial->text(), "TYPED");
    EXPECT_EQ(b.app.Store().serialNumber, "MINE-1");
    EXPECT_TRUE(b.mine.OutTransfers().empty());

    b.prompter.unsentAnswers.push_back(vantrel::ui::UnsentEditsAnswer::Stay);
    b.window->SwitchPrinter("usb:1-2:1.0");
    ASSERT_EQ(b.prompter.unsentQuestions.size(), 1u);
    EXPECT_EQ(b.prompter.unsentQuestions[0], "The serial number and the IP address were changed on the Direct "
                                             "Setting page but not sent to the printer.");
    EXPECT_EQ(b.app.Store().serialNumber, "MINE-1");  // stayed
    EXPECT_TRUE(b.other.OutTransfers().empty());

    b.window->SwitchPrinter("usb:1-2:1.0");  // Discard (the default answer)
    ASSERT_TRUE(WaitForPrinterAction());
    EXPECT_EQ(b.app.Store().serialNumber, "OTHER-2");
    EXPECT_EQ(serial->text(), "OTHER-2");
    EXPECT_TRUE(b.window->Sheet().settingPage->UnsentEditsQuestion().empty())
        << b.window->Sheet().settingPage->UnsentEditsQuestion();
    EXPECT_EQ(b.window->Sheet().settingPage->Pending().toInt(), 0);

    // Send to Printer now sends the other printer its own serial number alone.
    b.other.ClearLog();
    ASSERT_TRUE(b.window->Sheet().settingPage->SendTypedEdits());
    ASSERT_TRUE(WaitForPrinterAction());
    for (const std::string& command : b.other.Commands())
        EXPECT_EQ(command.find("SET_IP_Address"), std::string::npos) << command;
    b.window->DestroyWindow();
}
