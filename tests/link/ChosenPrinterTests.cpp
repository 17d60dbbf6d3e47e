/*
 * Checks that a PrinterConnection given an interface path keeps every request to that interface.
 * The harness bus is lent to the connection together with the path, empty further options and
 * silent diagnostics. The device library and the MAA session then reach only that printer, and
 * when it is busy they fail instead of moving to the other one. With no path every printer is
 * listed; with a path that matches nothing, the filtered listing is empty, the full listing still
 * shows every printer, and opening any other path is refused.
 */
#include <gtest/gtest.h>

#include "support/EmulatedHarness.h"
#include "link/DeviceLibrary.h"
#include "link/MessageSink.h"
#include "link/PipeTransport.h"
#include "link/PrinterConnection.h"
#include "maa/MaaSession.h"
#include "store/ParameterStore.h"

using vantrel::emulator::EmulatorConfig;
using vantrel::emulator::EmulatorFaults;
using vantrel::emulator::PrinterEmulator;
using vantrel::link::DeviceLibrary;
using vantrel::link::Diagnostics;
using vantrel::link::MessageSink;
using vantrel::link::PrinterConnection;
using vantrel::link::PrinterInterfaceInfo;
using vantrel::link::UsbOk;
using vantrel::link::UsbPrinterPort;
using vantrel::maa::MaaSession;
using vantrel::store::ParameterStore;

namespace {
class Messages : public MessageSink {
public:
    void ShowMessage(const std::string& text) override { texts.push_back(text); }
    std::vector<std::string> texts;
};

EmulatorConfig Named(const char* deviceId)
{
    EmulatorConfig config;
    config.deviceId = deviceId;
    return config;
}
}  // namespace

TEST(ChosenPrinter, EveryRequestGoesToTheChosenInterfaceOnly)
{
    EmulatedHarness harness;
    PrinterEmulator& first = harness.AddPrinter(Named("MFG:A;MDL:First;"));
    // The harness places printers at usb:1-1:1.0 and usb:1-2:1.0 in the order they are added, so
    // the path chosen above is this second one.
    PrinterEmulator& second = harness.AddPrinter(Named("MFG:B;MDL:Second;"));
    ParameterStore store;
    Messages messages;
    PrinterConnection connection(&harness.bus, messages,
                                 {std::string("usb:1-2:1.0"), {}, Diagnostics::Silent()});
    DeviceLibrary& library = connection.Library();
    ASSERT_TRUE(library.Initialise());
    EXPECT_EQ(library.ProbePrinter(), 0);
    EXPECT_EQ(library.DeviceId(), "MFG:B;MDL:Second;");

    MaaSession session(connection.Transport());
    EXPECT_TRUE(session.Start());
    EXPECT_TRUE(session.Stop());
    EXPECT_EQ(first.RequestCount(), 0);
    // Starting and stopping the session makes 4 requests, all of them to the chosen printer and
    // none to the first.
    EXPECT_EQ(second.RequestCount(), 4);

    // Held by another program, the chosen printer is not replaced by the other one.
    EmulatorFaults busy;
    busy.busy = true;
    second.SetFaults(busy);
    // While the chosen printer is held, both the session start and the probe fail, and the first
    // printer still receives nothing.
    EXPECT_FALSE(session.Start());
    EXPECT_EQ(first.RequestCount(), 0);
    EXPECT_EQ(library.ProbePrinter(), -1);
}

TEST(ChosenPrinter, WithoutAChoiceEveryPrinterIsSeenAndAMissingPathShowsNone)
{
    EmulatedHarness harness;
    harness.AddPrinter();
    harness.AddPrinter();
    std::vector<PrinterInterfaceInfo> seen;
    Messages messages;
    {
        // std::nullopt means no choice: the listing shows both printers.
        PrinterConnection all(&harness.bus, messages, {std::nullopt, {}, Diagnostics::Silent()});
        ASSERT_EQ(all.Bus().ListPrinterInterfaces(seen), UsbOk);
        EXPECT_EQ(seen.size(), 2u);
    }
    {
        PrinterConnection missing(&harness.bus, messages,
                                  {std::string("usb:1-9:1.0"), {}, Diagnostics::Silent()});
        // Only the filtered listing is empty; ListEveryPrinterInterface ignores the choice, and
        // Open of a path other than the chosen one fails and leaves the port null.
        ASSERT_EQ(missing.Bus().ListPrinterInterfaces(seen), UsbOk);
        EXPECT_TRUE(seen.empty());
        ASSERT_EQ(missing.Bus().ListEveryPrinterInterface(seen), UsbOk);
        EXPECT_EQ(seen.size(), 2u);
        std::unique_ptr<UsbPrinterPort> port;
        EXPECT_NE(missing.Bus().Open(PrinterInterfaceInfo{"usb:1-1:1.0"}, port), UsbOk);
        EXPECT_FALSE(port);
    }
    // The borrowed bus goes back without the choice.
    ASSERT_EQ(harness.bus.ListPrinterInterfaces(seen), UsbOk);
    EXPECT_EQ(seen.size(), 2u);
}
