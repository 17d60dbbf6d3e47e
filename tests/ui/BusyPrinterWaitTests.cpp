// A printer action refused because the printer is busy: the window asks
// whether to wait; Yes runs the action again under the progress window until
// the printer is free, No keeps the refusal.
#include <chrono>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include <optional>

#include "support/FakePrompter.h"
#include "support/WaitForPrinterAction.h"
#include "ui/PrinterAction.h"
#include "ui/ProgressWindow.h"
#include "ui/Prompter.h"

using vantrel::link::ActionContext;
using vantrel::link::ActionOutcome;
using vantrel::link::FailureCause;
using vantrel::params::SendOutcome;
using vantrel::ui::RunPrinterActionWaitingIfBusy;
using vantrel::ui::StartPrinterSendWaitingIfBusy;

namespace {
ActionOutcome Busy()
{
    ActionOutcome outcome;
    outcome.failedStep = "Opening the printer's session";
    outcome.cause.kind = FailureCause::Kind::Usb;
    outcome.cause.usb = vantrel::link::UsbErrorBusy;
    outcome.cause.detail = vantrel::link::PrintingJobText;
    return outcome;
}
}  // namespace

TEST(BusyPrinterWait, YesWaitsUntilTheActionGetsThroughNoKeepsTheRefusal)
{
    for (bool wait : {true, false}) {
        SCOPED_TRACE(wait ? "Yes" : "No");
        FakePrompter prompter;
        prompter.yesNoAnswers = {wait};
        int calls = 0;
        std::string waitShown;  // the progress window's step as the last try starts
        const auto start = std::chrono::steady_clock::now();
        std::chrono::steady_clock::duration beforeLast{};
        ActionOutcome outcome = RunPrinterActionWaitingIfBusy(
            nullptr, prompter,
            [&](const ActionContext& context) {
                if (++calls == 4) {
                    beforeLast = std::chrono::steady_clock::now() - start;
                    waitShown = dynamic_cast<vantrel::ui::ProgressState&>(*context.progress).Read().text;
                }
                return calls <= 3 ? Busy() : ActionOutcome{};
            },
            "Reading the printer");
        ASSERT_EQ(prompter.questions.size(), 1u);
        EXPECT_EQ(prompter.questions[0], "The printer is busy: the printer is printing a job (the kernel printer "
                                         "driver has it open).\n\nWait until it is free? (No: stop now.)");
        EXPECT_EQ(prompter.questionCaptions[0], vantrel::ui::ApplicationTitle());
        EXPECT_EQ(calls, wait ? 4 : 1);
        EXPECT_EQ(outcome.Complete(), wait);
        EXPECT_EQ(outcome.cause.PrinterBusy(), !wait);
        if (wait) {
            // A try a second: the last wait began a second or more into the waiting, counted in seconds.
            unsigned long seconds = 0;
            char rest[200] = {};
            ASSERT_EQ(std::sscanf(waitShown.c_str(), "Waiting for the printer (%lu s): %199[^\n]", &seconds, rest), 2)
                << waitShown;
            EXPECT_GE(seconds, 1u) << waitShown;
            EXPECT_LE(seconds, static_cast<unsigned long>(
                                   std::chrono::duration_cast<std::chrono::seconds>(beforeLast).count()))
                << waitShown;
            EXPECT_EQ(std::string(rest), Busy().cause.Brief());
        }
    }
}

TEST(BusyPrinterWait, AnyOtherOutcomeAsksNothing)
{
    FakePrompter prompter;
    ActionOutcome timedOut = Busy();
    timedOut.cause.usb = vantrel::link::UsbErrorTimeout;
    for (const ActionOutcome& result : {ActionOutcome{}, timedOut}) {
        ActionOutcome outcome =
            RunPrinterActionWaitingIfBusy(nullptr, prompter, [&](const ActionContext&) { return result; }, "Refresh");
        EXPECT_EQ(outcome.cause.usb, result.cause.usb);
    }
    EXPECT_TRUE(prompter.questions.empty());
}

// A send refused as busy: its end gets the send's outcome of the run that
// counted (Yes: the one that got through; No: the refusal, with the settings
// it did not send), and only a send that did not wholly go through says so.
TEST(BusyPrinterWait, ASendsEndGetsTheSendOutcomeOfItsLastRun)
{
    for (bool wait : {true, false}) {
        SCOPED_TRACE(wait ? "Yes" : "No");
        FakePrompter prompter;
        prompter.yesNoAnswers = {wait};
        int calls = 0;
        std::optional<SendOutcome> ended;
        ASSERT_TRUE(StartPrinterSendWaitingIfBusy(
            nullptr, prompter,
            [&](const ActionContext&) { return ++calls == 1 ? SendOutcome{Busy(), {"gateway"}} : SendOutcome{}; },
            "Sending the settings to the printer", [&](const SendOutcome& sent) { ended = sent; }));
        ASSERT_TRUE(WaitForPrinterAction());
        ASSERT_TRUE(ended.has_value());
        EXPECT_EQ(calls, wait ? 2 : 1);
        EXPECT_EQ(ended->Applied(), wait);
        EXPECT_EQ(ended->notApplied, wait ? std::vector<std::string>{} : std::vector<std::string>{"gateway"});
        ASSERT_EQ(prompter.messages.size(), wait ? 0u : 1u);
        if (!wait) {
            EXPECT_EQ(prompter.messages[0], vantrel::params::SendOutcomeMessage(*ended));
            EXPECT_EQ(prompter.details[0], ended->action.Details());
        }
    }
}
