// A printer action refused because the printer is busy: the window asks
// whether to wait; Yes runs the action again under the progress window until
// the printer is free, No keeps the refusal.
#include <gtest/gtest.h>

#include "support/FakePrompter.h"
#include "ui/PrinterAction.h"
#include "ui/Prompter.h"

using vantrel::link::ActionContext;
using vantrel::link::ActionOutcome;
using vantrel::link::FailureCause;
using vantrel::ui::RunPrinterActionWaitingIfBusy;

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
        ActionOutcome outcome = RunPrinterActionWaitingIfBusy(
            nullptr, prompter, [&](const ActionContext&) { return ++calls <= 2 ? Busy() : ActionOutcome{}; },
            "Reading the printer");
        ASSERT_EQ(prompter.questions.size(), 1u);
        EXPECT_EQ(prompter.questions[0], "The printer is busy: the printer is printing a job (the kernel printer "
                                         "driver has it open).\n\nWait until it is free? (No: stop now.)");
        EXPECT_EQ(prompter.questionCaptions[0], vantrel::ui::ApplicationTitle());
        EXPECT_EQ(calls, wait ? 3 : 1);
        EXPECT_EQ(outcome.Complete(), wait);
        EXPECT_EQ(outcome.cause.PrinterBusy(), !wait);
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
