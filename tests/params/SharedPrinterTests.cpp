// The printer shared with the rest of the desktop: a print job through the
// kernel printer driver's device file, a device exported to another machine
// over USB/IP, one imported from another machine. No action ever takes the
// interface from a job or an exporter; what it could not do is named.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "backup/ParameterBlockSend.h"
#include "link/DeviceLibrary.h"
#include "link/MessageSink.h"
#include "link/PipeTransport.h"
#include "maa/MaaSession.h"
#include "params/DirectSettingsSend.h"
#include "params/InformationQueries.h"
#include "store/ParameterStore.h"
#include "support/EmulatedHarness.h"
#include "support/HoldingBus.h"

using vantrel::emulator::EmulatorConfig;
using vantrel::emulator::KernelDriverModel;
using vantrel::emulator::PrinterEmulator;
using vantrel::emulator::UsbCounts;
using vantrel::link::ActionContext;
using vantrel::link::ActionOutcome;
using vantrel::link::InterfaceSharing;
using vantrel::link::PrinterInterfaceInfo;

namespace {
struct Silent : vantrel::link::MessageSink {
    void ShowMessage(const std::string&) override {}
};

class SharedPrinter : public ::testing::Test {
protected:
    SharedPrinter()
        : link(harness.Bus(), vantrel::link::Diagnostics::Silent()),
          session(link),
          queries(session, store),
          library(&harness.Bus(), messages, vantrel::link::Diagnostics::Silent())
    {
        library.Initialise();
    }

    PrinterEmulator& Add()
    {
        EmulatorConfig config;
        config.reports[0] = {"line"};
        config.block.assign(200, 0x5A);
        return harness.AddPrinter(config);
    }

    // The actions that talk the protocol, each as the command line runs it.
    std::vector<std::pair<const char*, std::function<ActionOutcome()>>> Actions()
    {
        ActionContext context;
        context.stopAtFirstFailure = true;
        return {
            {"start-up read", [this, context] { return queries.ReadAtStartup(context); }},
            {"Refresh", [this, context] { return queries.ReadOnRefresh(context); }},
            {"Direct Setting send",
             [this, context] {
                 return vantrel::params::SendDirectSettings(session, {"SN-1", "10.0.0.2", "10.0.0.1"}, context).action;
             }},
            {"Backup send",
             [this, context] {
                 store.parameterBlockLength = 200;
                 return vantrel::backup::SendParameterBlock(session, store, context).action;
             }},
        };
    }

    EmulatedHarness harness;
    vantrel::store::ParameterStore store;
    Silent messages;
    vantrel::link::PipeTransport link;
    vantrel::maa::MaaSession session;
    vantrel::params::InformationQueries queries;
    vantrel::link::DeviceLibrary library;
};

void ExpectNothingMoved(const UsbCounts& counts)
{
    EXPECT_EQ(counts.detaches, 0);
    EXPECT_EQ(counts.claims, 0);
    EXPECT_EQ(counts.controlRequests, 0);
    EXPECT_EQ(counts.jobsCut, 0);
}
}  // namespace

// A job prints through the kernel driver: the probe answers from the driver's
// copy of the device ID, and every action says the printer is busy with the
// job and who holds it, without detaching the driver (which would cut it).
TEST_F(SharedPrinter, AJobOnTheKernelDriverIsNeverCut)
{
    PrinterEmulator& printer = Add();
    ASSERT_TRUE(printer.HostDriver().OpenDeviceFile("cat (process 4242)"));
    EXPECT_EQ(library.ProbePrinter(), 0);
    EXPECT_EQ(library.DeviceId(), EmulatorConfig{}.deviceId);
    for (auto& [name, run] : Actions()) {
        SCOPED_TRACE(name);
        ActionOutcome outcome = run();
        ASSERT_TRUE(outcome.Failed());
        EXPECT_TRUE(outcome.cause.PrinterBusy());
        EXPECT_EQ(outcome.cause.Brief(), "the printer is printing a job (the kernel printer driver has it open); "
                                         "/dev/usb/lp0 is held by cat (process 4242)");
        EXPECT_TRUE(printer.OutTransfers().empty());
    }
    ExpectNothingMoved(printer.HostDriver().Counts());
    EXPECT_EQ(printer.HostDriver().State(), KernelDriverModel::Holder::Kernel);

    // The job done, the next action takes its turn.
    printer.HostDriver().CloseDeviceFile();
    EXPECT_TRUE(queries.ReadOnRefresh().Complete());
    EXPECT_EQ(printer.HostDriver().Counts().detaches, 1);
    EXPECT_EQ(printer.HostDriver().State(), KernelDriverModel::Holder::Kernel);
}

// The check is made at every claim: a job that starts after the probe (or
// between two actions) is found by the next claim.
TEST_F(SharedPrinter, AJobThatStartsBetweenActionsIsFoundByTheNextClaim)
{
    PrinterEmulator& printer = Add();
    EXPECT_TRUE(queries.ReadAtStartup().Complete());
    ASSERT_TRUE(printer.HostDriver().OpenDeviceFile("lp (process 7)"));
    ActionOutcome refresh = queries.ReadOnRefresh();
    EXPECT_TRUE(refresh.cause.PrinterBusy());
    EXPECT_EQ(printer.HostDriver().Counts().jobsCut, 0);
    EXPECT_EQ(printer.HostDriver().Counts().detaches, 1);  // the start-up read's alone
}

// A device exported to another machine over USB/IP is never claimed, not even
// to ask for its device ID, though the kernel would let a claim through; the
// next printer serves. Alone, it is named as exported.
TEST_F(SharedPrinter, AnExportedPrinterIsNeverClaimed)
{
    PrinterEmulator& exported = Add();
    exported.HostDriver().Export();
    PrinterEmulator& local = Add();
    EXPECT_EQ(library.ProbePrinter(), 0);
    EXPECT_TRUE(queries.ReadAtStartup().Complete());
    ExpectNothingMoved(exported.HostDriver().Counts());
    EXPECT_TRUE(exported.OutTransfers().empty());
    EXPECT_EQ(local.HostDriver().Counts().claims, 1);

    harness.bus.DetachAll();
    harness.bus.Attach(exported);
    EXPECT_NE(library.ProbePrinter(), 0);
    ActionOutcome read = queries.ReadOnRefresh();
    EXPECT_TRUE(read.cause.PrinterBusy());
    EXPECT_EQ(read.cause.Brief(), "the printer is exported over USB/IP to another machine");
    ExpectNothingMoved(exported.HostDriver().Counts());
}

// A printer imported from another machine is served like a local one; the
// device search says where each interface stands, and a check tells what an
// Open would get without moving anything.
TEST_F(SharedPrinter, TheSearchSaysWhereEachPrinterStandsAndACheckMovesNothing)
{
    PrinterEmulator& local = Add();
    PrinterEmulator& remote = Add();
    remote.HostDriver().SetRemote(true);
    PrinterEmulator& exported = Add();
    exported.HostDriver().Export();
    PrinterEmulator& printing = Add();
    printing.HostDriver().OpenDeviceFile("cat (process 1)");
    std::vector<PrinterInterfaceInfo> found;
    ASSERT_EQ(harness.Bus().ListEveryPrinterInterface(found), vantrel::link::UsbOk);
    ASSERT_EQ(found.size(), 4u);
    EXPECT_EQ(found[0].sharing, InterfaceSharing::Local);
    EXPECT_EQ(found[1].sharing, InterfaceSharing::Remote);
    EXPECT_EQ(found[2].sharing, InterfaceSharing::Exported);
    EXPECT_EQ(found[3].sharing, InterfaceSharing::Local);
    const vantrel::link::UsbResult expected[] = {vantrel::link::UsbOk, vantrel::link::UsbOk,
                                                 vantrel::link::UsbErrorBusy, vantrel::link::UsbErrorBusy};
    for (std::size_t i = 0; i < found.size(); ++i)
        EXPECT_EQ(harness.Bus().Check(found[i]), expected[i]) << found[i].path;
    for (PrinterEmulator* printer : {&local, &remote, &exported, &printing})
        ExpectNothingMoved(printer->HostDriver().Counts());
}

// The kernel driver's copy of the device ID is used only where it is text: a
// printer that sends its length prefix little-endian leaves the driver (which
// reads it big-endian) a copy of another length, and is asked itself.
TEST_F(SharedPrinter, AKernelCopyThatIsNoTextIsNotUsed)
{
    EmulatorConfig config;
    config.rawDeviceIdSet = true;
    config.rawDeviceId = {0x0A, 0x00, 'M', 'D', 'L', ':', 'L', 'X', '4', '2', 0x01, 0x02};
    PrinterEmulator& printer = harness.AddPrinter(config);
    EXPECT_EQ(library.ProbePrinter(), 0);
    EXPECT_EQ(library.DeviceId(), "MDL:LX42");
    EXPECT_EQ(printer.HostDriver().Counts().controlRequests, 1);
}

// Another program holds the printer for the action's first claim only: the
// session's start is refused as busy and the action ends there, in the
// window (which goes on after a failed step of an open session) as on the
// command line (which stops at the first failure). Nothing at all reaches
// the printer, though the next claim would get it; the stop tail is not sent
// either; a send names every setting as not arrived. Once the program lets
// go, the same action goes through whole.
TEST(HeldForOneClaim, AnActionRefusedAtItsSessionStartEndsThere)
{
    EmulatedHarness harness;
    HoldingBus holding{harness.bus};
    vantrel::link::PipeTransport link{holding, vantrel::link::Diagnostics::Silent()};
    vantrel::maa::MaaSession session{link};
    vantrel::store::ParameterStore store;
    vantrel::params::InformationQueries queries{session, store};
    EmulatorConfig config;
    config.block.assign(200, 0x5A);
    PrinterEmulator& printer = harness.AddPrinter(config);

    using Run = std::function<vantrel::params::SendOutcome(const ActionContext&)>;
    const auto read = [](auto query) {
        return [query](const ActionContext& context) { return vantrel::params::SendOutcome{query(context), {}}; };
    };
    const struct {
        const char* name;
        Run run;
        std::vector<std::string> settings;
    } actions[] = {
        {"start-up read", read([&](const ActionContext& c) { return queries.ReadAtStartup(c); }), {}},
        {"Refresh", read([&](const ActionContext& c) { return queries.ReadOnRefresh(c); }), {}},
        {"Direct Setting send",
         [&](const ActionContext& c) {
             return vantrel::params::SendDirectSettings(session, {"SN-1", "10.0.0.2", "10.0.0.1"}, c);
         },
         {"serial number", "IP address", "gateway"}},
        {"Backup send",
         [&](const ActionContext& c) {
             store.parameterBlockLength = 200;
             return vantrel::backup::SendParameterBlock(session, store, c);
         },
         {"parameter block"}},
    };
    for (bool commandLine : {false, true}) {
        ActionContext context;
        context.stopAtFirstFailure = commandLine;
        for (const auto& action : actions) {
            SCOPED_TRACE(std::string(action.name) + (commandLine ? ", command line" : ", window"));
            printer.ClearLog();
            holding.RefuseClaims(1);
            vantrel::params::SendOutcome refused = action.run(context);
            EXPECT_EQ(refused.action.failedStep, "Opening the printer's session");
            EXPECT_TRUE(refused.action.cause.PrinterBusy());
            EXPECT_EQ(refused.action.cause.Brief(), HoldingBus::HeldText);
            EXPECT_EQ(printer.RequestCount(), 0);
            EXPECT_EQ(refused.notApplied, action.settings);

            vantrel::params::SendOutcome whole = action.run(context);
            EXPECT_TRUE(whole.action.Complete()) << whole.action.Details();
            EXPECT_TRUE(whole.Applied());
            EXPECT_GT(printer.RequestCount(), 0);
        }
    }
}
