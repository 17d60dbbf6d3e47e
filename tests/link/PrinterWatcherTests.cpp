#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "link/PrinterWatcher.h"
#include "support/WatcherEvents.h"
#include "support/EmulatedHarness.h"
#include "support/SilentBus.h"

using vantrel::emulator::EmulatedUsbBus;
using vantrel::emulator::EmulatorConfig;
using vantrel::emulator::PrinterEmulator;
using vantrel::link::KnownPrinter;
using vantrel::link::PrinterEvent;
using vantrel::link::PrinterInterfaceInfo;
using vantrel::link::PrinterWatcher;
using vantrel::link::UsbBus;
using vantrel::link::UsbOk;
using Kind = PrinterEvent::Kind;

namespace {
EmulatorConfig Named(const char* deviceId)
{
    EmulatorConfig config;
    config.deviceId = deviceId;
    return config;
}

std::vector<KnownPrinter> PresentNow(UsbBus& bus)
{
    std::vector<PrinterInterfaceInfo> present;
    EXPECT_EQ(bus.ListEveryPrinterInterface(present), UsbOk);
    std::vector<KnownPrinter> known;
    for (const PrinterInterfaceInfo& info : present)
        known.push_back({info, "MFG:Known;"});
    return known;
}

}  // namespace

TEST(PrinterWatcher, ReportsArrivalsWithTheirDeviceIdAndDeparturesOfWhatItKnew)
{
    EmulatedHarness harness;
    PrinterEmulator& first = harness.AddPrinter(Named("MFG:Vantrel;MDL:LX-4200;SN:A1;"));
    WatcherEvents events;
    PrinterWatcher watcher(harness.bus);
    // The first printer is known: no arrival for it.
    watcher.Start(PresentNow(harness.bus), std::ref(events));

    auto second = std::make_unique<PrinterEmulator>(Named("MANUFACTURER:Other;MODEL:Q 9;SERIALNUMBER:B2;"));
    second->HostDriver().UnbindElsewhere();  // no driver, no copy: asked over USB
    // One at a time: a printer in and out again before the watcher looks is never seen.
    harness.bus.PlugIn(*second);
    events.WaitFor(1);
    harness.bus.Unplug(first);
    events.WaitFor(2);
    harness.bus.Unplug(*second);
    std::vector<PrinterEvent> seen = events.WaitFor(3);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].kind, Kind::Arrived);
    EXPECT_EQ(seen[0].printer.path, "usb:1-2:1.0");
    EXPECT_EQ(seen[0].fields.manufacturer, "Other");
    EXPECT_EQ(seen[0].fields.model, "Q 9");
    EXPECT_EQ(seen[0].fields.serial, "B2");
    EXPECT_EQ(seen[1].kind, Kind::Left);
    EXPECT_EQ(seen[1].printer.path, "usb:1-1:1.0");
    EXPECT_EQ(seen[1].fields.manufacturer, "Known") << "as the caller knew it";
    EXPECT_EQ(seen[2].kind, Kind::Left);
    EXPECT_EQ(seen[2].printer.path, "usb:1-2:1.0");
    EXPECT_EQ(seen[2].fields.serial, "B2") << "a departure repeats what its arrival read";
    watcher.Stop();
    EXPECT_EQ(events.WaitFor(0).size(), 3u) << "nothing else came";
    EXPECT_EQ(second->HostDriver().Counts().claims, 1) << "the device ID asked once, over USB";
}

TEST(PrinterWatcher, APrinterPluggedBackAtTheSamePathLeavesAndArrivesAgainWithoutItsDriverMoved)
{
    EmulatedHarness harness;
    PrinterEmulator& printer = harness.AddPrinter(Named("MFG:Vantrel;MDL:LX-4200;SN:A1;"));
    WatcherEvents events;
    PrinterWatcher watcher(harness.bus);
    watcher.Start({}, std::ref(events));  // nothing known: the printer present is an arrival
    ASSERT_EQ(events.WaitFor(1).size(), 1u);

    // Out and in again before the watcher looks: another device all the same.
    // As the real driver, it is bound a moment before its copy of the device
    // ID is there: the watcher waits for the copy.
    printer.HostDriver().SetCopyLagsBind(3);
    harness.bus.Unplug(printer);
    harness.bus.PlugIn(printer);
    std::vector<PrinterEvent> seen = events.WaitFor(3);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1].kind, Kind::Left);
    EXPECT_EQ(seen[2].kind, Kind::Arrived);
    for (const PrinterEvent& event : seen)
        EXPECT_EQ(event.printer.path, "usb:1-1:1.0");
    EXPECT_NE(seen[0].printer.deviceGeneration, seen[2].printer.deviceGeneration);
    EXPECT_EQ(seen[2].fields.serial, "A1");
    // Read from the kernel driver's copy: nothing detached, nothing claimed.
    EXPECT_EQ(printer.HostDriver().Counts().detaches, 0);
    EXPECT_EQ(printer.HostDriver().Counts().claims, 0);

    // A bound driver that keeps no copy: the printer arrives without its
    // device ID rather than be taken from the driver to be asked.
    harness.printers.push_back(std::make_unique<PrinterEmulator>(Named("MFG:Quiet;")));
    PrinterEmulator& quiet = *harness.printers.back();
    quiet.HostDriver().SetKeepsDeviceId(false);  // before the watcher can see it
    harness.bus.PlugIn(quiet);
    seen = events.WaitFor(4);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[3].kind, Kind::Arrived);
    EXPECT_EQ(seen[3].printer.path, "usb:1-2:1.0");
    EXPECT_EQ(seen[3].deviceId, "");
    EXPECT_EQ(quiet.HostDriver().Counts().detaches, 0);
    EXPECT_EQ(quiet.HostDriver().Counts().claims, 0);
}

TEST(PrinterWatcher, ABusThatCannotTellIsLookedAtOnceASecondAndAFailedSearchIsSaidOnce)
{
    EmulatedHarness harness;
    SilentBus silent(harness.bus);
    silent.searchFails = vantrel::link::UsbErrorIo;
    WatcherEvents events;
    PrinterWatcher watcher(silent);
    harness.AddPrinter();
    watcher.Start({}, std::ref(events));
    std::vector<PrinterEvent> seen = events.WaitFor(1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].kind, Kind::SearchFailed);
    EXPECT_EQ(seen[0].search, vantrel::link::UsbErrorIo);

    // Failing on, it says nothing more; once the search answers, the printer arrives.
    silent.searchFails = UsbOk;
    seen = events.WaitFor(2);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].kind, Kind::Arrived);
    harness.AddPrinter();
    const auto plugged = std::chrono::steady_clock::now();
    seen = events.WaitFor(3);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[2].kind, Kind::Arrived);
    EXPECT_EQ(seen[2].printer.path, "usb:1-2:1.0");
    EXPECT_LT(std::chrono::steady_clock::now() - plugged, std::chrono::seconds(5));
}

TEST(PrinterWatcher, StopsAndIsDestroyedWhileEventsArrive)
{
    EmulatedHarness harness;
    PrinterEmulator& printer = harness.AddPrinter();
    std::atomic<bool> plugging{true};
    std::thread bench([&] {
        while (plugging) {
            harness.bus.Unplug(printer);
            harness.bus.PlugIn(printer);
        }
    });
    for (int round = 0; round < 20; ++round) {
        WatcherEvents events;
        std::atomic<bool> destroyed{false};
        std::atomic<int> lateCalls{0};
        {
            PrinterWatcher watcher(harness.bus);
            watcher.Start({}, [&](const PrinterEvent& event) {
                if (destroyed)
                    ++lateCalls;
                events(event);
            });
            events.WaitFor(static_cast<std::size_t>(round % 3));
        }
        destroyed = true;
        EXPECT_EQ(lateCalls, 0);
    }
    plugging = false;
    bench.join();
}
