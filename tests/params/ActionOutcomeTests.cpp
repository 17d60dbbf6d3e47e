// Cancel and failure at every step of every action: what the store keeps,
// what a send says did not go through, that the printer's session is closed,
// and that the next action works.
#include <gtest/gtest.h>

#include <functional>

#include "backup/ParameterBlockSend.h"
#include "support/EmulatedHarness.h"
#include "link/PipeTransport.h"
#include "maa/MaaSession.h"
#include "params/DirectSettingsSend.h"
#include "params/InformationQueries.h"
#include "store/ParameterStore.h"

using vantrel::backup::SendParameterBlock;
using vantrel::emulator::EmulatedUsbBus;
using vantrel::emulator::EmulatorConfig;
using vantrel::emulator::EmulatorFaults;
using vantrel::emulator::KernelDriverModel;
using vantrel::emulator::PrinterEmulator;
using vantrel::emulator::RequestRecord;
using vantrel::link::ActionContext;
using vantrel::link::ActionOutcome;
using vantrel::link::ActionProgress;
using vantrel::link::Bytes;
using vantrel::link::CancelToken;
using vantrel::link::Diagnostics;
using vantrel::link::LinkTimeouts;
using vantrel::link::PipeTransport;
using vantrel::link::UsbErrorIo;
using vantrel::link::UsbErrorTimeout;
using vantrel::maa::MaaSession;
using vantrel::params::DirectSettings;
using vantrel::params::InformationQueries;
using vantrel::params::SendDirectSettings;
using vantrel::params::SendOutcome;
using vantrel::store::LineList;
using vantrel::store::ParameterStore;

namespace {
// Cancels when step `cancelAt` begins; records where each step began on the wire.
struct Canceller : ActionProgress {
    explicit Canceller(int cancelAt, const PrinterEmulator* printer = nullptr) : cancelAt(cancelAt), printer(printer) {}
    void StepStarted(int number, int count, const std::string& text) override
    {
        steps.push_back(text);
        total = count;
        if (printer)
            requestAtStep.push_back(printer->RequestCount());
        if (number == cancelAt)
            token.Cancel();
    }
    void LinesRead(std::size_t lines) override { lastLines = lines; }
    ActionContext Context() { return {this, &token}; }

    int cancelAt;
    const PrinterEmulator* printer;
    CancelToken token;
    std::vector<std::string> steps;
    std::vector<int> requestAtStep;
    int total = 0;
    std::size_t lastLines = 0;
};

EmulatorConfig Printer()
{
    EmulatorConfig config;
    config.reports = {{{"s1", "s2"}, {"n1"}, {"p1"}, {"e1"}}};
    config.block.assign(120, 0x42);
    return config;
}

struct World {
    World() : link(harness.Bus(), Diagnostics::Silent()), session(link), queries(session, store)
    {
        printer = &harness.AddPrinter(Printer());
    }
    void OldContents()
    {
        for (LineList* lines : {&store.systemData, &store.networkConfigData, &store.suppliesData, &store.errorLogData})
            *lines = {"old"};
        store.parameterBlock.fill(0x11);
        store.parameterBlockLength = 7;
    }
    Bytes LastOut() const { return printer->OutTransfers().empty() ? Bytes{} : printer->OutTransfers().back(); }

    EmulatedHarness harness;
    ParameterStore store;
    PipeTransport link;
    MaaSession session;
    InformationQueries queries;
    PrinterEmulator* printer = nullptr;
};

const Bytes StopBytes(vantrel::maa::StopTail, vantrel::maa::StopTail + 9);
}  // namespace

TEST(CancelledRead, EveryStepKeepsWhatWasReadClosesTheSessionAndTheNextReadWorks)
{
    // Step k of the read: 1 start, 2-4 the parameters, 5-8 the reports, 9 the block, 10 the stop.
    for (bool atStartup : {true, false})
    for (int k = 1; k <= InformationQueries::ReadSteps; ++k) {
        SCOPED_TRACE(std::string(atStartup ? "start-up read" : "Refresh") + ", cancelled at step " + std::to_string(k));
        World w;
        w.OldContents();
        Canceller cancel(k);
        if (atStartup)
            w.queries.ReadAtStartup(cancel.Context());
        else
            w.queries.ReadOnRefresh(cancel.Context());
        EXPECT_EQ(cancel.total, InformationQueries::ReadSteps);

        // The stop frame went out once, as the last transfer.
        auto out = w.printer->OutTransfers();
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(out.back(), StopBytes);
        EXPECT_EQ(std::count(out.begin(), out.end(), StopBytes), 1);
        // Commands of the steps before k only.
        std::size_t commandsBefore = static_cast<std::size_t>(std::clamp(k - 2, 0, 8));
        EXPECT_EQ(w.printer->Commands().size(), commandsBefore);

        // Parameters: read before k, else "FALSE" with flag 0 (a failed query).
        EXPECT_EQ(w.store.ipAddressValid, k > 2 ? 1 : 0);
        EXPECT_EQ(w.store.ipAddress, k > 2 ? Printer().ipAddress : "FALSE");
        EXPECT_EQ(w.store.gatewayValid, k > 3 ? 1 : 0);
        EXPECT_EQ(w.store.serialNumberValid, k > 4 ? 1 : 0);
        // Reports: replaced before k, else the old lines stay.
        EXPECT_EQ(w.store.systemData, (k > 5 ? LineList{"s1", "s2"} : LineList{"old"}));
        EXPECT_EQ(w.store.errorLogData, (k > 8 ? LineList{"e1"} : LineList{"old"}));
        // The block: read before k, else the old one stays.
        EXPECT_EQ(w.store.parameterBlockLength, k > 9 ? 120u : 7u);

        // A new action afterwards reads everything.
        w.printer->ClearLog();
        w.queries.ReadOnRefresh();
        EXPECT_EQ(w.store.ipAddressValid, 1);
        EXPECT_EQ(w.store.systemData, (LineList{"s1", "s2"}));
        EXPECT_EQ(w.store.parameterBlockLength, 120u);
        EXPECT_EQ(w.printer->OutTransfers().back(), StopBytes);
    }
}

TEST(CancelledRead, ProgressNamesEveryStepAndCountsReportLines)
{
    World w;
    Canceller none(0);
    w.queries.ReadAtStartup(none.Context());
    EXPECT_EQ(none.steps, (std::vector<std::string>{
                              "Opening the printer's session", "Reading the IP address", "Reading the gateway",
                              "Reading the serial number", "Reading the system report",
                              "Reading the network configuration", "Reading the supplies report",
                              "Reading the error log", "Reading the parameter block",
                              "Closing the printer's session"}));
    EXPECT_EQ(none.lastLines, 1u);  // the error log's one line
}

namespace {
struct Send {
    const char* name;
    std::function<SendOutcome(World&, const ActionContext&)> run;
    std::vector<std::string> settings;  // in sending order, one step each between the start and the stop
};

const std::vector<Send>& Sends()
{
    static const std::vector<Send> sends = {
        {"Direct Setting send",
         [](World& w, const ActionContext& c) {
             return SendDirectSettings(w.session, DirectSettings{"SN-NEW", "10.1.1.2", "10.1.1.1"}, c);
         },
         {"serial number", "IP address", "gateway"}},
        {"Backup send",
         [](World& w, const ActionContext& c) {
             w.store.parameterBlock.fill(0x33);
             w.store.parameterBlockLength = 120;
             return SendParameterBlock(w.session, w.store, c);
         },
         {"parameter block"}},
    };
    return sends;
}
}  // namespace

TEST(SendOutcomes, CancelAtEveryStepNamesWhatWasNotSent)
{
    for (const Send& send : Sends()) {
        int steps = static_cast<int>(send.settings.size()) + 2;
        for (int k = 1; k <= steps; ++k) {
            SCOPED_TRACE(std::string(send.name) + ", cancelled at step " + std::to_string(k));
            World w;
            Canceller cancel(k);
            SendOutcome outcome = send.run(w, cancel.Context());
            EXPECT_EQ(cancel.total, steps);
            EXPECT_EQ(w.printer->OutTransfers().back(), StopBytes);
            std::vector<std::string> expected;
            if (k == 1)
                expected = send.settings;  // the session never opened
            else
                for (int s = k; s <= steps - 1; ++s)
                    expected.push_back(send.settings[static_cast<std::size_t>(s - 2)]);
            EXPECT_EQ(outcome.notApplied, expected);
            EXPECT_TRUE(outcome.action.cancelled);
            EXPECT_EQ(outcome.Applied(), expected.empty());

            // A second send goes through whole.
            SendOutcome again = send.run(w, {});
            EXPECT_TRUE(again.Applied()) << again.action.failureText;
            EXPECT_FALSE(again.action.cancelled);
        }
    }
}

TEST(SendOutcomes, AFailingRequestOrAnUnplugAnywhereNamesWhatMayNotHaveArrived)
{
    enum class Fault { Fails, Unplugged };
    for (const Send& send : Sends()) {
        // Where each step begins on the wire, from a clean send.
        World clean;
        Canceller map(0, clean.printer);
        ASSERT_TRUE(send.run(clean, map.Context()).Applied());
        const int requests = clean.printer->RequestCount();
        std::vector<int> begins = map.requestAtStep;
        begins.push_back(requests);

        for (Fault fault : {Fault::Fails, Fault::Unplugged}) {
            for (int r = 0; r < requests; ++r) {
                SCOPED_TRACE(std::string(send.name) + (fault == Fault::Fails ? ", fails" : ", unplugged") +
                             " at request " + std::to_string(r));
                World w;
                EmulatorFaults faults;
                (fault == Fault::Fails ? faults.failAt : faults.unplugFrom) = r;
                w.printer->SetFaults(faults);
                SendOutcome outcome = send.run(w, {});
                std::size_t step = 0;
                while (r >= begins[step + 1])
                    ++step;
                std::vector<std::string> expected;
                bool framing = step == 0 || step == begins.size() - 2 || fault == Fault::Unplugged;
                if (framing)
                    expected = send.settings;
                else
                    expected = {send.settings[step - 1]};
                EXPECT_EQ(outcome.notApplied, expected);
                EXPECT_FALSE(outcome.action.failureText.empty());
                EXPECT_EQ(outcome.action.failureText.rfind("\r\n ===", 0), 0u) << outcome.action.failureText;
                EXPECT_FALSE(outcome.action.cancelled);
            }
        }
    }
}

TEST(ReadOutcome, NamesTheFirstFailedStepWithItsTextAndCause)
{
    World clean;
    Canceller map(0, clean.printer);
    ASSERT_TRUE(clean.queries.ReadAtStartup(map.Context()).Complete());
    const int requests = clean.printer->RequestCount();
    std::vector<int> begins = map.requestAtStep;
    begins.push_back(requests);

    enum class Fault { Fails, TimesOut, Unplugged };
    for (Fault fault : {Fault::Fails, Fault::TimesOut, Fault::Unplugged})
    for (bool stopAtFirst : {false, true})
    for (int r = 0; r < requests; ++r) {
        SCOPED_TRACE("fault " + std::to_string(static_cast<int>(fault)) + " at request " + std::to_string(r) +
                     (stopAtFirst ? ", stopping at the first failure" : ""));
        World w;
        EmulatorFaults faults;
        (fault == Fault::Fails ? faults.failAt : fault == Fault::TimesOut ? faults.timeoutAt : faults.unplugFrom) = r;
        w.printer->SetFaults(faults);
        Canceller seen(0);
        ActionContext context = seen.Context();
        context.stopAtFirstFailure = stopAtFirst;
        ActionOutcome outcome = w.queries.ReadAtStartup(context);

        std::size_t step = 0;
        while (r >= begins[step + 1])
            ++step;
        ASSERT_TRUE(outcome.Failed());
        EXPECT_FALSE(outcome.Complete());
        EXPECT_EQ(outcome.failedStep, map.steps[step]);
        EXPECT_EQ(outcome.failureText.rfind("\r\n ===", 0), 0u) << outcome.failureText;
        EXPECT_FALSE(outcome.cancelled);
        switch (fault) {
        case Fault::Fails: EXPECT_EQ(outcome.cause.usb, UsbErrorIo); break;
        case Fault::TimesOut:
            EXPECT_EQ(outcome.cause.usb, UsbErrorTimeout);
            EXPECT_EQ(outcome.cause.timeoutMs, outcome.cause.request == "bulk IN transfer" ? 10000u : 5000u);
            EXPECT_NE(outcome.cause.Summary().find("did not answer within"), std::string::npos);
            break;
        case Fault::Unplugged: EXPECT_TRUE(outcome.cause.PrinterGone()) << outcome.cause.Summary(); break;
        }
        // The window's read runs every step; stopping at the first failure, no later query goes out.
        if (!stopAtFirst) {
            EXPECT_EQ(seen.steps, map.steps);
        } else {
            EXPECT_LE(w.printer->Commands().size(), step);  // step k (from 0) sends its command at most
        }
        // Either way the session is closed, unless the printer is gone (or the stop's write itself was lost).
        if (fault != Fault::Unplugged && r != begins[map.steps.size() - 1]) {
            EXPECT_EQ(w.LastOut(), StopBytes);
        }
    }
}

TEST(SendOutcomes, AfterCancelTheStopWaitsTheShortClosingTimeoutNotTheReadTimeout)
{
    for (const Send& send : Sends()) {
        SCOPED_TRACE(send.name);
        World w;
        ASSERT_EQ(w.link.timeouts.readMs, LinkTimeouts::DefaultReadMs);  // 10 s: what Cancel would seem to hang for
        // Cancelled as the first setting begins, after the session's start
        // (requests 0 and 1); the printer then stops answering: the stop's
        // acknowledgement (request 3) never comes.
        EmulatorFaults silent;
        silent.timeoutAt = 3;
        w.printer->SetFaults(silent);
        Canceller cancel(2);
        send.run(w, cancel.Context());

        std::vector<RequestRecord> requests = w.printer->Requests();
        ASSERT_EQ(requests.size(), 4u);
        EXPECT_EQ(w.LastOut(), StopBytes);
        EXPECT_EQ(requests[2].kind, RequestRecord::Kind::Out);
        EXPECT_EQ(requests[2].timeoutMs, 200);
        EXPECT_EQ(requests[3].kind, RequestRecord::Kind::In);
        EXPECT_EQ(requests[3].timeoutMs, 200);

        // The next action has its configured time-outs again.
        w.printer->SetFaults({});
        w.printer->ClearLog();
        ASSERT_TRUE(send.run(w, {}).Applied());
        for (const RequestRecord& record : w.printer->Requests())
            EXPECT_EQ(record.timeoutMs, record.kind == RequestRecord::Kind::Out ? long(LinkTimeouts::DefaultWriteMs)
                                                                                : long(LinkTimeouts::DefaultReadMs));
    }
}

TEST(ReplugDuringAnAction, TheRestOfTheActionClaimsTheNewDeviceAndNeverTheDeadClaim)
{
    // Unplugged and plugged in again at the same path as step k begins, the
    // bus announcing both (as libusb's hotplug does).
    struct Replug : ActionProgress {
        Replug(EmulatedUsbBus& bus, PrinterEmulator& printer, int at) : bus(bus), printer(printer), at(at) {}
        void StepStarted(int number, int, const std::string&) override
        {
            if (number != at)
                return;
            bus.Unplug(printer);
            bus.PlugIn(printer);
            requestsBefore = printer.RequestCount();
        }
        void LinesRead(std::size_t) override {}
        EmulatedUsbBus& bus;
        PrinterEmulator& printer;
        int at;
        int requestsBefore = -1;
    };
    for (int k = 2; k <= InformationQueries::ReadSteps; ++k) {
        SCOPED_TRACE("plugged in again at step " + std::to_string(k));
        World w;
        Replug replug(w.harness.bus, *w.printer, k);
        w.queries.ReadOnRefresh({&replug, nullptr});
        ASSERT_GE(replug.requestsBefore, 2);
        // Every request after the replug reached the new device through a new claim.
        EXPECT_EQ(w.printer->HostDriver().Counts().claims, 2);
        EXPECT_EQ(w.session.StatusText().find("==="), std::string::npos) << w.session.StatusText();
        EXPECT_EQ(w.store.serialNumberValid, 1);
        EXPECT_EQ(w.store.errorLogData, LineList{"e1"});
        EXPECT_EQ(w.store.parameterBlockLength, 120u);
        EXPECT_EQ(w.LastOut(), StopBytes);
        EXPECT_EQ(w.printer->HostDriver().State(), KernelDriverModel::Holder::Kernel);
    }
}

// A read whose IP address query failed and that was cancelled later: the
// outcome is both, and its details still name the failed step, its text and
// its cause, not only the Cancel.
TEST(ReadOutcome, CancelledAfterAFailedStepStillNamesThatStepItsTextAndItsCause)
{
    World w;
    EmulatorFaults faults;
    faults.failAt = 3;  // the IP address query's reply header
    w.printer->SetFaults(faults);
    Canceller cancel(5);  // as the system report begins
    ActionOutcome outcome = w.queries.ReadAtStartup(cancel.Context());
    EXPECT_TRUE(outcome.cancelled);
    ASSERT_TRUE(outcome.Failed());
    EXPECT_EQ(outcome.failedStep, "Reading the IP address");
    EXPECT_EQ(outcome.Details(), "Reading the IP address failed.\n"
                                 "=== Read fail response of script file  ===\n"
                                 "Cause: the bulk IN transfer failed (usb:1-1:1.0: LIBUSB_ERROR_IO, input/output error)");
}
