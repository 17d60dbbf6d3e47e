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

#include "backup/GhostWriteBack.h"
#include "link/DeviceLibrary.h"
#include "link/MessageSink.h"
#include "link/PipeTransport.h"
#include "maa/MaaSession.h"
#include "params/DirectSettingsSend.h"
#include "params/InformationQueries.h"
#include "store/ParameterStore.h"
#include "transport/BusHarness.h"

using ActionHarnessFactory = std::function<std::unique_ptr<BusHarness>()>;

class ActionContract : public ::testing::TestWithParam<ActionHarnessFactory> {
protected:
    struct Messages : MessageSink {
        void ShowMessage(const std::string& text) override { shown += text; }
        std::string shown;
    };

    struct Action {
        const char* name;
        std::function<void(ActionContract&)> run;
        int controlRequests;
    };

    static const std::vector<Action>& Actions()
    {
        static const std::vector<Action> actions = {
            {"start-up probe", [](ActionContract& t) { EXPECT_EQ(t.Library().ProbePrinter(), 0); }, 1},
            {"start-up read", [](ActionContract& t) { t.Queries().ReadAtStartup(); }, 0},
            {"Refresh", [](ActionContract& t) { t.Queries().ReadOnRefresh(); }, 0},
            {"Direct Setting send",
             [](ActionContract& t) {
                 SendDirectSettings(t.Session(), DirectSettings{"SN-1", "10.0.0.2", "10.0.0.1"});
             },
             0},
            {"Backup send",
             [](ActionContract& t) {
                 t.store.GhostDataLength = 200;
                 SendGhostDataToPrinter(t.Session());
             },
             0},
        };
        return actions;
    }

    void Fresh()
    {
        harness = GetParam()();
        store = ParameterStore{};
        library.reset();
        queries.reset();
        session.reset();
        link.reset();
        link = std::make_unique<PipeTransport>(harness->Bus(), store.MaaMessage, Diagnostics::Silent());
        link->timeouts.readMs = link->timeouts.writeMs = harness->TimeoutMs();
        session = std::make_unique<MaaSession>(*link, store);
        queries = std::make_unique<InformationQueries>(*session, store);
        library = std::make_unique<DeviceLibrary>(&harness->Bus(), messages, store.DeviceId, Diagnostics::Silent());
        ASSERT_TRUE(library->LoadDeviceLibrary());
    }

    MaaSession& Session() { return *session; }
    InformationQueries& Queries() { return *queries; }
    DeviceLibrary& Library() { return *library; }

    static EmulatorConfig Printer(int reportLines, uint8_t altSetting)
    {
        EmulatorConfig config;
        for (int i = 0; i < reportLines; ++i)
            config.reports[0].push_back("line " + std::to_string(i));
        config.block.assign(200, 0x5A);
        config.bidirectionalAltSetting = altSetting;
        return config;
    }

    std::unique_ptr<BusHarness> harness;
    ParameterStore store;
    Messages messages;
    std::unique_ptr<PipeTransport> link;
    std::unique_ptr<MaaSession> session;
    std::unique_ptr<InformationQueries> queries;
    std::unique_ptr<DeviceLibrary> library;
};

TEST_P(ActionContract, EachActionClaimsOnceAndGivesTheKernelDriverBack)
{
    for (const Action& action : Actions()) {
        for (int lines : {0, 400}) {
            for (uint8_t alt : {0, 1}) {
                SCOPED_TRACE(std::string(action.name) + ", " + std::to_string(lines) + " report lines, alt setting " +
                             std::to_string(alt));
                Fresh();
                PrinterEmulator& printer = harness->AddPrinter(Printer(lines, alt));
                ASSERT_EQ(printer.HostDriver().State(), KernelDriverModel::Holder::Kernel);
                action.run(*this);
                UsbCounts counts = printer.HostDriver().Counts();
                EXPECT_EQ(counts.detaches, 1);
                EXPECT_EQ(counts.reattaches, 1);
                EXPECT_EQ(counts.claims, 1);
                EXPECT_EQ(counts.releases, 1);
                EXPECT_EQ(counts.setInterfaces, alt == 0 ? 0 : 1);
                EXPECT_EQ(counts.controlRequests, action.controlRequests);
                EXPECT_EQ(printer.HostDriver().State(), KernelDriverModel::Holder::Kernel);
                EXPECT_EQ(printer.Commands().empty(), action.controlRequests == 1);
                EXPECT_EQ(store.MaaMessage.find("Fail"), std::string::npos) << store.MaaMessage;
            }
        }
    }
}

TEST_P(ActionContract, AWholeRunMakesOneControlRequest)
{
    Fresh();
    PrinterEmulator& printer = harness->AddPrinter(Printer(400, 1));
    for (const Action& action : Actions())
        action.run(*this);
    UsbCounts counts = printer.HostDriver().Counts();
    const int actions = static_cast<int>(Actions().size());
    EXPECT_EQ(counts.controlRequests, 1);
    EXPECT_EQ(counts.claims, actions);
    EXPECT_EQ(counts.detaches, actions);
    EXPECT_EQ(counts.reattaches, actions);
    EXPECT_EQ(counts.setInterfaces, actions);
    EXPECT_EQ(store.SystemData.size(), 400u);
}

TEST_P(ActionContract, BusyFirstPrinterLeavesEveryRequestOfTheActionToTheSecond)
{
    Fresh();
    PrinterEmulator& first = harness->AddPrinter(Printer(3, 0));
    EmulatorFaults busy;
    busy.busy = true;
    first.SetFaults(busy);
    PrinterEmulator& second = harness->AddPrinter(Printer(3, 0));
    Queries().ReadOnRefresh();
    EXPECT_TRUE(first.OutTransfers().empty());
    EXPECT_EQ(first.HostDriver().Counts().claims, 0);
    EXPECT_EQ(first.HostDriver().State(), KernelDriverModel::Holder::Kernel);
    EXPECT_EQ(second.HostDriver().Counts().claims, 1);
    EXPECT_EQ(store.SystemData.size(), 3u);
}

TEST_P(ActionContract, UnpluggedMidActionFailsFastAndTheNextActionFindsItAgain)
{
    Fresh();
    PrinterEmulator& printer = harness->AddPrinter(Printer(3, 0));
    EmulatorFaults unplug;
    unplug.unplugFrom = 5;
    printer.SetFaults(unplug);
    Queries().ReadOnRefresh();
    // Every request after the unplug failed at its search: none reached the printer.
    EXPECT_EQ(printer.RequestCount(), 6);
    EXPECT_EQ(store.MaaMessage, "\r\n === Tail Command Write Fail!!! ===  ");
    EXPECT_EQ(store.IpAddressValid, 1);
    EXPECT_EQ(store.GatewayValid, 0);
    EXPECT_EQ(printer.HostDriver().Counts().claims, 1);

    // Plugged in again: a new device, found and claimed by the next action.
    printer.PlugInAgain();
    printer.ClearLog();
    Queries().ReadOnRefresh();
    EXPECT_EQ(store.GatewayValid, 1);
    EXPECT_EQ(store.SystemData.size(), 3u);
    EXPECT_EQ(printer.HostDriver().Counts().claims, 2);
    EXPECT_EQ(printer.HostDriver().State(), KernelDriverModel::Holder::Kernel);
}
