#pragma once
// What one user action does to the desktop's USB stack, on every bus: the
// printer interface is claimed once for the whole action, the kernel printer
// driver is detached at most once and bound again at the end, the alternate
// setting is selected once per claim, and nothing but the bulk transfers goes
// on the bus between the requests (the device ID at the probe is the only
// control request). Include in exactly one source file of a test binary and
// instantiate ActionContract with a harness factory.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "backup/ParameterBlockSend.h"
#include "link/DeviceLibrary.h"
#include "link/MessageSink.h"
#include "link/PipeTransport.h"
#include "maa/MaaSession.h"
#include "maa/WireFormat.h"
#include "params/DirectSettingsSend.h"
#include "params/InformationQueries.h"
#include "store/ParameterStore.h"
#include "transport/BusHarness.h"

using ActionHarnessFactory = std::function<std::unique_ptr<BusHarness>()>;

class ActionContract : public ::testing::TestWithParam<ActionHarnessFactory> {
protected:
    struct Messages : vantrel::link::MessageSink {
        void ShowMessage(const std::string& text) override { shown += text; }
        std::string shown;
    };

    struct Action {
        const char* name;
        std::function<void(ActionContract&)> run;
        // The probe takes the device ID from the kernel driver's copy where
        // it is bound: it claims nothing.
        bool claims;
    };

    static const std::vector<Action>& Actions()
    {
        static const std::vector<Action> actions = {
            {"start-up probe", [](ActionContract& t) { EXPECT_EQ(t.Library().ProbePrinter(), 0); }, false},
            {"start-up read", [](ActionContract& t) { t.Queries().ReadAtStartup(); }, true},
            {"Refresh", [](ActionContract& t) { t.Queries().ReadOnRefresh(); }, true},
            {"Direct Setting send",
             [](ActionContract& t) {
                 vantrel::params::SendDirectSettings(t.Session(), vantrel::params::DirectSettings{"SN-1", "10.0.0.2", "10.0.0.1"});
             },
             true},
            {"Backup send",
             [](ActionContract& t) {
                 t.store.parameterBlockLength = 200;
                 vantrel::backup::SendParameterBlock(t.Session(), t.store);
             },
             true},
        };
        return actions;
    }

    void Fresh()
    {
        harness = GetParam()();
        store = vantrel::store::ParameterStore{};
        library.reset();
        queries.reset();
        session.reset();
        link.reset();
        link = std::make_unique<vantrel::link::PipeTransport>(harness->Bus(), vantrel::link::Diagnostics::Silent());
        link->timeouts.readMs = link->timeouts.writeMs = harness->TimeoutMs();
        session = std::make_unique<vantrel::maa::MaaSession>(*link);
        queries = std::make_unique<vantrel::params::InformationQueries>(*session, store);
        library = std::make_unique<vantrel::link::DeviceLibrary>(&harness->Bus(), messages, vantrel::link::Diagnostics::Silent());
        ASSERT_TRUE(library->Initialise());
    }

    vantrel::maa::MaaSession& Session() { return *session; }
    vantrel::params::InformationQueries& Queries() { return *queries; }
    vantrel::link::DeviceLibrary& Library() { return *library; }

    static vantrel::emulator::EmulatorConfig Printer(int reportLines, uint8_t altSetting)
    {
        vantrel::emulator::EmulatorConfig config;
        for (int i = 0; i < reportLines; ++i)
            config.reports[0].push_back("line " + std::to_string(i));
        config.block.assign(200, 0x5A);
        config.bidirectionalAltSetting = altSetting;
        return config;
    }

    std::unique_ptr<BusHarness> harness;
    vantrel::store::ParameterStore store;
    Messages messages;
    std::unique_ptr<vantrel::link::PipeTransport> link;
    std::unique_ptr<vantrel::maa::MaaSession> session;
    std::unique_ptr<vantrel::params::InformationQueries> queries;
    std::unique_ptr<vantrel::link::DeviceLibrary> library;
};

TEST_P(ActionContract, EachActionClaimsOnceAndGivesTheKernelDriverBack)
{
    for (const Action& action : Actions()) {
        for (int lines : {0, 400}) {
            for (uint8_t alt : {0, 1}) {
                SCOPED_TRACE(std::string(action.name) + ", " + std::to_string(lines) + " report lines, alt setting " +
                             std::to_string(alt));
                Fresh();
                vantrel::emulator::PrinterEmulator& printer = harness->AddPrinter(Printer(lines, alt));
                ASSERT_EQ(printer.HostDriver().State(), vantrel::emulator::KernelDriverModel::Holder::Kernel);
                action.run(*this);
                vantrel::emulator::UsbCounts counts = printer.HostDriver().Counts();
                const int once = action.claims ? 1 : 0;
                EXPECT_EQ(counts.detaches, once);
                EXPECT_EQ(counts.reattaches, once);
                EXPECT_EQ(counts.claims, once);
                EXPECT_EQ(counts.releases, once);
                EXPECT_EQ(counts.setInterfaces, alt == 0 ? 0 : once);
                EXPECT_EQ(counts.controlRequests, 0);
                EXPECT_EQ(printer.HostDriver().State(), vantrel::emulator::KernelDriverModel::Holder::Kernel);
                EXPECT_EQ(printer.Commands().empty(), !action.claims);
                EXPECT_EQ(Session().StatusText().find("Fail"), std::string::npos) << Session().StatusText();
            }
        }
    }
}

// A whole run asks the printer for its device ID at most once, at the probe,
// and not at all where the kernel driver keeps a copy.
TEST_P(ActionContract, AWholeRunMakesAtMostOneControlRequest)
{
    for (bool driverKeepsId : {true, false}) {
        SCOPED_TRACE(driverKeepsId ? "the kernel driver keeps the device ID" : "it does not");
        Fresh();
        vantrel::emulator::PrinterEmulator& printer = harness->AddPrinter(Printer(400, 1));
        printer.HostDriver().SetKeepsDeviceId(driverKeepsId);
        for (const Action& action : Actions())
            action.run(*this);
        vantrel::emulator::UsbCounts counts = printer.HostDriver().Counts();
        const int claims = static_cast<int>(Actions().size()) - (driverKeepsId ? 1 : 0);
        EXPECT_EQ(counts.controlRequests, driverKeepsId ? 0 : 1);
        EXPECT_EQ(counts.claims, claims);
        EXPECT_EQ(counts.detaches, claims);
        EXPECT_EQ(counts.reattaches, claims);
        EXPECT_EQ(counts.setInterfaces, claims);
        EXPECT_EQ(store.systemData.size(), 400u);
    }
}

TEST_P(ActionContract, BusyFirstPrinterLeavesEveryRequestOfTheActionToTheSecond)
{
    Fresh();
    vantrel::emulator::PrinterEmulator& first = harness->AddPrinter(Printer(3, 0));
    vantrel::emulator::EmulatorFaults busy;
    busy.busy = true;
    first.SetFaults(busy);
    vantrel::emulator::PrinterEmulator& second = harness->AddPrinter(Printer(3, 0));
    Queries().ReadOnRefresh();
    EXPECT_TRUE(first.OutTransfers().empty());
    EXPECT_EQ(first.HostDriver().Counts().claims, 0);
    EXPECT_EQ(first.HostDriver().State(), vantrel::emulator::KernelDriverModel::Holder::Kernel);
    EXPECT_EQ(second.HostDriver().Counts().claims, 1);
    EXPECT_EQ(store.systemData.size(), 3u);
}

TEST_P(ActionContract, UnpluggedMidActionFailsFastAndTheNextActionFindsItAgain)
{
    Fresh();
    vantrel::emulator::PrinterEmulator& printer = harness->AddPrinter(Printer(3, 0));
    vantrel::emulator::EmulatorFaults unplug;
    unplug.unplugFrom = 5;
    printer.SetFaults(unplug);
    Queries().ReadOnRefresh();
    // Every request after the unplug failed at its search: none reached the printer.
    EXPECT_EQ(printer.RequestCount(), 6);
    EXPECT_EQ(Session().StatusText(), "\r\n === Tail Command Write Fail!!! ===  ");
    EXPECT_EQ(store.ipAddressValid, 1);
    EXPECT_EQ(store.gatewayValid, 0);
    EXPECT_EQ(printer.HostDriver().Counts().claims, 1);

    // Plugged in again: a new device, found and claimed by the next action.
    printer.PlugInAgain();
    printer.ClearLog();
    Queries().ReadOnRefresh();
    EXPECT_EQ(store.gatewayValid, 1);
    EXPECT_EQ(store.systemData.size(), 3u);
    EXPECT_EQ(printer.HostDriver().Counts().claims, 2);
    EXPECT_EQ(printer.HostDriver().State(), vantrel::emulator::KernelDriverModel::Holder::Kernel);
}

// The desktop as found: where nobody had bound the kernel driver (blacklisted,
// or unbound by another tool) no action binds it, on the way in or out.
TEST_P(ActionContract, AKernelDriverNobodyBoundStaysUnbound)
{
    for (const Action& action : Actions()) {
        SCOPED_TRACE(action.name);
        Fresh();
        vantrel::emulator::PrinterEmulator& printer = harness->AddPrinter(Printer(3, 0));
        printer.HostDriver().UnbindElsewhere();
        action.run(*this);
        vantrel::emulator::UsbCounts counts = printer.HostDriver().Counts();
        EXPECT_EQ(counts.claims, 1);
        EXPECT_EQ(counts.releases, 1);
        EXPECT_EQ(counts.detaches, 0);
        EXPECT_EQ(counts.reattaches, 0);
        EXPECT_EQ(printer.HostDriver().State(), vantrel::emulator::KernelDriverModel::Holder::None);
        EXPECT_EQ(Session().StatusText().find("Fail"), std::string::npos) << Session().StatusText();
    }
}

// The trace's release line carries what the release answered: success, and
// "no device" for a printer unplugged during the action.
TEST_P(ActionContract, TheReleaseLineSaysHowTheReleaseWent)
{
    for (int unplugFrom : {-1, 5}) {
        SCOPED_TRACE("unplugged from request " + std::to_string(unplugFrom));
        Fresh();
        vantrel::emulator::PrinterEmulator& printer = harness->AddPrinter(Printer(3, 0));
        vantrel::emulator::EmulatorFaults faults;
        faults.unplugFrom = unplugFrom;
        printer.SetFaults(faults);
        std::vector<std::string> releases;
        harness->Bus().SetTrace([&releases](const std::string& line) {
            if (line.rfind("usb: release ", 0) == 0)
                releases.push_back(line);
        });
        Queries().ReadOnRefresh();
        harness->Bus().SetTrace({});
        ASSERT_EQ(releases.size(), 1u);
        const char* expected = unplugFrom < 0 ? " LIBUSB_SUCCESS " : " LIBUSB_ERROR_NO_DEVICE ";
        EXPECT_NE(releases[0].find(expected), std::string::npos) << releases[0];
    }
}

// A printer pulled out while the kernel is still removing it: its transfers
// already fail with "no device" while it is still listed and its driver could
// still be bound. The action ends without binding the driver to it.
TEST_P(ActionContract, NoReattachToAPrinterBeingRemoved)
{
    Fresh();
    vantrel::emulator::PrinterEmulator& printer = harness->AddPrinter(Printer(3, 0));
    vantrel::emulator::EmulatorFaults faults;
    faults.unplugFrom = 5;
    faults.removalLags = true;
    printer.SetFaults(faults);
    Queries().ReadOnRefresh();
    EXPECT_TRUE(printer.Departing());
    EXPECT_EQ(Session().StatusText(), "\r\n === Tail Command Write Fail!!! ===  ");
    vantrel::emulator::UsbCounts counts = printer.HostDriver().Counts();
    EXPECT_EQ(counts.claims, 1);
    EXPECT_EQ(counts.detaches, 1);
    EXPECT_EQ(counts.reattaches, 0);
    EXPECT_NE(printer.HostDriver().State(), vantrel::emulator::KernelDriverModel::Holder::Kernel);

    printer.FinishRemoval();
    printer.PlugInAgain();
    printer.ClearLog();
    Queries().ReadOnRefresh();
    EXPECT_EQ(store.systemData.size(), 3u);
    EXPECT_EQ(printer.HostDriver().State(), vantrel::emulator::KernelDriverModel::Holder::Kernel);
}

// As the real kernel does it: the transfer under way at the unplug and the
// stop after it end with I/O errors while the removal lags, and only the
// release at the end finds the device gone. The outcome names it gone.
TEST_P(ActionContract, APrinterFoundGoneOnlyAtTheReleaseIsNamedGone)
{
    Fresh();
    vantrel::emulator::PrinterEmulator& printer = harness->AddPrinter(Printer(3, 0));
    vantrel::emulator::EmulatorFaults faults;
    faults.unplugFrom = 5;
    faults.removalLags = true;
    faults.removalLagsWithIoErrors = true;
    printer.SetFaults(faults);
    std::vector<std::string> lines;
    harness->Bus().SetTrace([&lines](const std::string& line) { lines.push_back(line); });
    vantrel::link::ActionOutcome outcome = Queries().ReadOnRefresh();
    harness->Bus().SetTrace({});
    ASSERT_TRUE(outcome.Failed());
    EXPECT_EQ(Session().StatusText(), "\r\n === Tail Command Write Fail!!! ===  ");
    // No request said "no device": the release did.
    for (const std::string& line : lines) {
        if (line.rfind("usb: release ", 0) != 0) {
            EXPECT_EQ(line.find("LIBUSB_ERROR_NO_DEVICE"), std::string::npos) << line;
        }
    }
    EXPECT_TRUE(outcome.cause.PrinterGone()) << outcome.cause.Summary();
    EXPECT_EQ(outcome.cause.request, "release");
    EXPECT_EQ(outcome.failureText, "\r\n === Write fail to send script file ===  ");
}

// As the real kernel did it once: the transfer under way at the unplug ends
// with an I/O error, and the removal has caught up before the next request,
// whose search no longer finds the printer. The release of the action's
// claim finds no device: the printer is named gone, not "no printer found".
TEST_P(ActionContract, APrinterThatLeavesTheSearchMidActionIsNamedGone)
{
    Fresh();
    vantrel::emulator::PrinterEmulator& printer = harness->AddPrinter(Printer(3, 0));
    vantrel::emulator::EmulatorFaults faults;
    faults.failAt = 5;
    printer.SetFaults(faults);
    // The printer leaves as the failed transfer ends.
    harness->Bus().SetTrace([&printer](const std::string& line) {
        if (line.find("LIBUSB_ERROR_IO") != std::string::npos)
            printer.Unplug();
    });
    vantrel::link::ActionContext context;
    context.stopAtFirstFailure = true;
    vantrel::link::ActionOutcome outcome = Queries().ReadOnRefresh(context);
    harness->Bus().SetTrace({});
    ASSERT_TRUE(outcome.Failed());
    EXPECT_EQ(outcome.cause.kind, vantrel::link::FailureCause::Kind::Usb) << outcome.cause.Summary();
    EXPECT_EQ(outcome.cause.usb, vantrel::link::UsbErrorNoDevice) << outcome.cause.Summary();
    EXPECT_EQ(outcome.cause.Brief().rfind("the printer is gone", 0), 0u) << outcome.cause.Summary();
}

// A reply transfer of whole 512-byte packets read to the byte is followed by
// the zero-length packet that ended it; the next read gets it (0 bytes) and
// reads again. A 512-byte report line and a block of two whole chunks arrive
// intact.
TEST_P(ActionContract, AZeroLengthPacketAfterWholePacketsIsPassedOver)
{
    std::size_t requests[2] = {};
    for (bool zeroLengthPackets : {false, true}) {
        SCOPED_TRACE(zeroLengthPackets ? "with zero-length packets" : "without");
        Fresh();
        vantrel::emulator::EmulatorConfig config = Printer(0, 0);
        config.reports[0] = {std::string(512, 'L'), "next"};
        config.block.assign(2 * vantrel::maa::ChunkSize + 100, 0x5A);
        vantrel::emulator::PrinterEmulator& printer = harness->AddPrinter(config);
        vantrel::emulator::EmulatorFaults faults;
        faults.zeroLengthPackets = zeroLengthPackets;
        printer.SetFaults(faults);
        Queries().ReadAtStartup();
        ASSERT_EQ(store.systemData.size(), 2u);
        EXPECT_EQ(store.systemData[0], std::string(512, 'L'));
        EXPECT_EQ(store.systemData[1], "next");
        EXPECT_EQ(store.parameterBlockLength, 100u);
        EXPECT_EQ(Session().StatusText().find("Fail"), std::string::npos) << Session().StatusText();
        requests[zeroLengthPackets] = printer.Requests().size();
    }
    // One zero-length read after the 512-byte payload and one after each whole chunk.
    EXPECT_EQ(requests[1], requests[0] + 3);
}
