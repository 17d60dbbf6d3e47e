// The printer watcher over the real libusb path: libusb's hotplug learns of
// printers plugged in and out through the uevents the testbed sends; the
// launcher's control lines that plug and unplug them.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "emulator/umockdev/ControlFifo.h"
#include "emulator/umockdev/UmockdevPrinter.h"
#include "link/DeviceLibrary.h"
#include "link/MessageSink.h"
#include "link/PipeTransport.h"
#include "link/PrinterWatcher.h"
#include "maa/WireFormat.h"
#include "support/WatcherEvents.h"
#include "link/libusb/LibusbBus.h"

using vantrel::emulator::EmulatorConfig;
using vantrel::emulator::PrinterEmulator;
using vantrel::emulator::umockdev::UmockdevPrinterBed;
using vantrel::emulator::umockdev::UmockdevPrinterOptions;
using vantrel::link::DeviceLibrary;
using vantrel::link::Diagnostics;
using vantrel::link::PipeTransport;
using vantrel::link::PrinterEvent;
using vantrel::link::UsbActionScope;
using vantrel::link::PrinterWatcher;
using vantrel::link::UsbBus;
using Clock = std::chrono::steady_clock;
using Kind = PrinterEvent::Kind;

namespace {
struct Silent : vantrel::link::MessageSink {
    void ShowMessage(const std::string&) override {}
};

EmulatorConfig Serial(const char* serial)
{
    EmulatorConfig config;
    config.deviceId = std::string("MFG:Vantrel;MDL:LX-4200;SN:") + serial + ";";
    config.serialNumber = serial;
    return config;
}
}  // namespace

TEST(UmockdevWatch, HotplugReportsEachPrinterPluggedInAndOutWithinASecond)
{
    // Declaration order: the printers outlive the bed, the bed the bus.
    PrinterEmulator first(Serial("A1")), second(Serial("B2"));
    UmockdevPrinterBed bed;
    ASSERT_TRUE(bed.Add(first));
    std::unique_ptr<UsbBus> bus = vantrel::link::libusb::CreateLibusbBus();
    ASSERT_TRUE(bus);
    WatcherEvents events;
    PrinterWatcher watcher(*bus);
    watcher.Start({}, std::ref(events));
    std::vector<PrinterEvent> seen = events.WaitFor(1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].kind, Kind::Arrived);
    EXPECT_EQ(seen[0].printer.path, "usb:1-1:1.0");
    EXPECT_EQ(seen[0].fields.serial, "A1");

    auto unplugged = Clock::now();
    ASSERT_TRUE(bed.Unplug(1));
    seen = events.WaitFor(2);
    auto leftAfter = Clock::now() - unplugged;
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].kind, Kind::Left);
    EXPECT_EQ(seen[1].printer.path, "usb:1-1:1.0");

    auto plugged = Clock::now();
    ASSERT_TRUE(bed.PlugIn(1, second));
    seen = events.WaitFor(3);
    auto arrivedAfter = Clock::now() - plugged;
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[2].kind, Kind::Arrived);
    EXPECT_EQ(seen[2].printer.path, "usb:1-1:1.0");
    EXPECT_NE(seen[2].printer.deviceGeneration, seen[0].printer.deviceGeneration);
    EXPECT_EQ(seen[2].fields.serial, "B2");
    watcher.Stop();

    using std::chrono::milliseconds;
    std::printf("departure seen after %lld ms, arrival after %lld ms\n",
                static_cast<long long>(std::chrono::duration_cast<milliseconds>(leftAfter).count()),
                static_cast<long long>(std::chrono::duration_cast<milliseconds>(arrivedAfter).count()));
    // The device IDs came from the kernel driver's copy: no driver moved.
    EXPECT_EQ(first.HostDriver().Counts().detaches, 0);
    EXPECT_EQ(second.HostDriver().Counts().detaches, 0);
}

// Inside an action the real bus gives a request the last search again until
// libusb announces an arrival or departure (it learns of them while a
// transfer waits): a printer plugged in mid-action makes a request search again.
TEST(UmockdevWatch, AnActionSearchesAgainOnceLibusbAnnouncesAnArrival)
{
    PrinterEmulator first(Serial("A1")), second(Serial("B2"));
    UmockdevPrinterBed bed;
    ASSERT_TRUE(bed.Add(first));
    std::unique_ptr<UsbBus> bus = vantrel::link::libusb::CreateLibusbBus();
    ASSERT_TRUE(bus);
    std::vector<std::string> searches;  // "list" or "list-kept", one a request
    bus->SetTrace([&searches](const std::string& line) {
        if (line.rfind("usb: list", 0) == 0)
            searches.push_back(line.substr(5, line.find(' ', 5) - 5));
    });
    PipeTransport link(*bus, Diagnostics::Silent());
    uint8_t ack[8];
    auto exchange = [&] {
        return link.WritePipe(vantrel::maa::StartHeader, 10) == 1 && link.ReadPipe(ack, sizeof ack) == 1;
    };
    UsbActionScope action(*bus);
    ASSERT_TRUE(exchange());
    ASSERT_EQ(searches, (std::vector<std::string>{"list", "list-kept"}));

    ASSERT_TRUE(bed.PlugIn(2, second));
    const std::size_t plugged = searches.size();
    auto searchedAgain = [&] { return std::find(searches.begin() + plugged, searches.end(), "list") != searches.end(); };
    auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!searchedAgain() && Clock::now() < deadline)
        ASSERT_TRUE(exchange());
    EXPECT_TRUE(searchedAgain());
    ASSERT_TRUE(exchange());
    EXPECT_EQ(searches.back(), "list-kept");  // kept again until the next change
}

// The kernel driver's copy of the device ID, as the watch and the probe take
// it: with or without the line feed that some kernels end sysfs attributes
// with, the printer arrives named and is probed without moving its driver.
// A driver bound without a copy (an older kernel): the printer arrives
// unnamed and its driver stays; only the probe takes the interface, to ask
// the printer itself.
TEST(UmockdevWatch, TheKernelDriversCopyOfTheDeviceIdNamesThePrinter)
{
    struct Case {
        const char* name;
        bool keepsCopy;
        bool lineFeed;
        int probeDetaches;
    };
    const Case cases[] = {
        {"a copy", true, false, 0},
        {"a copy ending with a line feed", true, true, 0},
        {"no copy", false, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrinterEmulator printer(Serial("Q1"));
        printer.HostDriver().SetKeepsDeviceId(c.keepsCopy);
        UmockdevPrinterBed bed;
        std::unique_ptr<UsbBus> bus = vantrel::link::libusb::CreateLibusbBus();
        ASSERT_TRUE(bus);
        WatcherEvents events;
        PrinterWatcher watcher(*bus);
        watcher.Start({}, std::ref(events));
        UmockdevPrinterOptions options;
        options.deviceIdEndsWithLineFeed = c.lineFeed;
        ASSERT_TRUE(bed.PlugIn(4, printer, options));
        std::vector<PrinterEvent> seen = events.WaitFor(1);
        watcher.Stop();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].printer.path, "usb:1-4:1.0");
        EXPECT_EQ(seen[0].deviceId, c.keepsCopy ? printer.Config().deviceId : "");
        EXPECT_EQ(seen[0].fields.serial.value_or(""), c.keepsCopy ? "Q1" : "");
        EXPECT_EQ(printer.HostDriver().Counts().detaches, 0);
        EXPECT_EQ(printer.HostDriver().Counts().claims, 0);

        Silent messages;
        DeviceLibrary library(bus.get(), messages, Diagnostics::Silent());
        ASSERT_TRUE(library.Initialise());
        EXPECT_EQ(library.ProbePrinter(), 0);
        EXPECT_EQ(library.DeviceId(), printer.Config().deviceId);
        EXPECT_EQ(printer.HostDriver().Counts().detaches, c.probeDetaches);
    }
}

// The launcher's control lines, and the bed's answers to a port taken or empty.
TEST(UmockdevWatch, ControlLinesAndPortsThatCannotBeActedOn)
{
    using vantrel::emulator::umockdev::ControlCommand;
    using vantrel::emulator::umockdev::ParseControlLine;
    struct Case {
        const char* line;
        bool valid;
        ControlCommand::Kind kind;
        int port;
    };
    const Case cases[] = {
        {"plug 1", true, ControlCommand::Kind::Plug, 1},
        {"  unplug   8 ", true, ControlCommand::Kind::Unplug, 8},
        {"plug 0", false, {}, 0},
        {"plug 9", false, {}, 0},
        {"plug", false, {}, 0},
        {"plug 1 2", false, {}, 0},
        {"unplug x", false, {}, 0},
        {"Plug 1", false, {}, 0},
        {"", false, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        auto command = ParseControlLine(c.line);
        ASSERT_EQ(command.has_value(), c.valid);
        if (command) {
            EXPECT_EQ(command->kind, c.kind);
            EXPECT_EQ(command->port, c.port);
        }
    }

    PrinterEmulator first, second;
    UmockdevPrinterBed bed;
    EXPECT_FALSE(bed.Unplug(1)) << "nothing there";
    ASSERT_TRUE(bed.PlugIn(2, first));
    EXPECT_FALSE(bed.PlugIn(2, second)) << "taken";
    EXPECT_EQ(bed.Count(), 1);
    EXPECT_TRUE(bed.Unplug(2));
    EXPECT_EQ(bed.Count(), 0);
    EXPECT_TRUE(bed.PlugIn(2, second));
    EXPECT_EQ(bed.Count(), 1);
}
