/*
 * Tests that ChosenPrinterBus, wrapped around the emulated bus, limits every listing and open to
 * the interface at one path, or lets all interfaces through when given no path. The first test
 * probes the device ID through it and runs a session start and stop, counting the requests each
 * emulator received. The second lists printers with and without a matching path and tries to open
 * a path the choice leaves out.
 */
#include <gtest/gtest.h>

#include "core/EmulatedHarness.h"
#include "link/ChosenPrinterBus.h"
#include "link/DeviceLibrary.h"
#include "link/MessageSink.h"
#include "link/PipeTransport.h"
#include "maa/MaaSession.h"
#include "store/ParameterStore.h"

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
    PrinterEmulator& second = harness.AddPrinter(Named("MFG:B;MDL:Second;"));
    // This path picks the second printer added, as the device ID expected below bears out.
    ChosenPrinterBus chosen(harness.bus, std::string("usb:1-2:1.0"));

    ParameterStore store;
    Messages messages;
    DeviceLibrary library(&chosen, messages, store.DeviceId, Diagnostics::Silent());
    ASSERT_TRUE(library.LoadDeviceLibrary());
    EXPECT_EQ(library.ProbePrinter(), 0);
    EXPECT_EQ(store.DeviceId, "MFG:B;MDL:Second;");

    PipeTransport link(chosen, store.MaaMessage, Diagnostics::Silent());
    MaaSession session(link, store);
    EXPECT_EQ(session.MAAStart(), 1);
    EXPECT_EQ(session.MAAStop(), 1);
    EXPECT_EQ(first.RequestCount(), 0);
    // A start and a stop together made four requests, all to the chosen printer.
    EXPECT_EQ(second.RequestCount(), 4);

    // Held by another program, the chosen printer is not replaced by the other one.
    EmulatorFaults busy;
    busy.busy = true;
    // With the chosen printer busy, start and probe fail instead of falling back to the free
    // printer.
    second.SetFaults(busy);
    EXPECT_EQ(session.MAAStart(), 0);
    EXPECT_EQ(first.RequestCount(), 0);
    EXPECT_EQ(library.ProbePrinter(), -1);
}

TEST(ChosenPrinter, WithoutAChoiceEveryPrinterIsSeenAndAMissingPathShowsNone)
{
    EmulatedHarness harness;
    harness.AddPrinter();
    harness.AddPrinter();
    std::vector<PrinterInterfaceInfo> seen;
    ChosenPrinterBus all(harness.bus, std::nullopt);
    ASSERT_EQ(all.ListPrinterInterfaces(seen), UsbOk);
    EXPECT_EQ(seen.size(), 2u);
    ChosenPrinterBus missing(harness.bus, std::string("usb:1-9:1.0"));
    ASSERT_EQ(missing.ListPrinterInterfaces(seen), UsbOk);
    // The vector held two entries from the call before, so the listing replaces its contents
    // rather than adding to them.
    EXPECT_TRUE(seen.empty());
    std::unique_ptr<UsbPrinterPort> port;
    // The printer at this path exists on the bus, but the choice hides it, so the open fails and
    // leaves no port.
    EXPECT_NE(missing.Open(PrinterInterfaceInfo{"usb:1-1:1.0"}, port), UsbOk);
    EXPECT_FALSE(port);
}
