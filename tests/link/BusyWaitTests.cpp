// Waiting for a busy printer: the action runs again while it is refused as
// busy, until it gets through, the time allowed runs out, or the user cancels.
#include <gtest/gtest.h>

#include "link/BusyWait.h"

using vantrel::link::ActionOutcome;
using vantrel::link::BusyWait;
using vantrel::link::CancelToken;
using vantrel::link::FailureCause;
using vantrel::link::RunWaitingWhileBusy;

namespace {
// Builds the refusal the action returns: a USB failure with the given result and the printing-job
// detail text; the waiting callback below expects a UsbErrorBusy result to read as PrinterBusy().
ActionOutcome Refused(vantrel::link::UsbResult result)
{
    ActionOutcome outcome;
    outcome.failedStep = "Opening the printer's session";
    outcome.cause.kind = FailureCause::Kind::Usb;
    outcome.cause.usb = result;
    outcome.cause.detail = vantrel::link::PrintingJobText;
    return outcome;
}
}  // namespace

// With a limit of 0 the action runs once and its busy refusal is returned as it is; three refusals
// then success make 4 calls; one refusal then a time-out makes 2 calls, and the time-out ends the
// wait because it is not busy.
TEST(BusyWait, TriesAgainWhileBusyAndNotAfterAnyOtherOutcome)
{
    struct Case {
        const char* name;
        int busyTries;           // refusals before the action gets through
        vantrel::link::UsbResult thenResult;  // UsbOk: gets through
        BusyWait::Duration limit;
        int expectedCalls;
        bool expectedBusy;
    };
    const Case cases[] = {
        {"no wait asked: busy at once", 3, vantrel::link::UsbOk, BusyWait::Duration{0}, 1, true},
        {"free after three tries", 3, vantrel::link::UsbOk, BusyWait::Duration{60000}, 4, false},
        {"another failure ends the wait", 1, vantrel::link::UsbErrorTimeout, BusyWait::Duration{60000}, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int calls = 0;
        int waits = 0;
        BusyWait wait;
        wait.limit = c.limit;
        // The shortest interval, so the cases that do retry finish quickly.
        wait.interval = BusyWait::Duration{1};
        // Called once before each retry and never after the last call, so waits always equal calls
        // minus one; each call must carry a busy cause.
        wait.waiting = [&](const FailureCause& cause, BusyWait::Duration) {
            EXPECT_TRUE(cause.PrinterBusy());
            ++waits;
        };
        auto action = [&] {
            if (++calls <= c.busyTries)
                return Refused(vantrel::link::UsbErrorBusy);
            // For "free after three tries": calls 1 to 3 are refused as busy, call 4 returns an
            // empty outcome and the loop stops.
            return c.thenResult == vantrel::link::UsbOk ? ActionOutcome{} : Refused(c.thenResult);
        };
        ActionOutcome outcome = RunWaitingWhileBusy(action, wait);
        EXPECT_EQ(calls, c.expectedCalls);
        EXPECT_EQ(waits, c.expectedCalls - 1);
        EXPECT_EQ(outcome.cause.PrinterBusy(), c.expectedBusy);
    }
}

// Every call is refused; the limit of 30 allows only a few intervals of 5, so only "at least two"
// calls is checked, and the outcome is the last refusal, not a cancellation.
TEST(BusyWait, TheTimeAllowedRunsOutWithTheLastRefusal)
{
    int calls = 0;
    BusyWait wait;
    wait.limit = BusyWait::Duration{30};
    wait.interval = BusyWait::Duration{5};
    ActionOutcome outcome = RunWaitingWhileBusy([&] { ++calls; return Refused(vantrel::link::UsbErrorBusy); }, wait);
    EXPECT_TRUE(outcome.cause.PrinterBusy());
    EXPECT_FALSE(outcome.cancelled);
    EXPECT_GE(calls, 2);
}

TEST(BusyWait, CancelEndsTheWait)
{
    CancelToken cancel;
    int calls = 0;
    BusyWait wait;
    wait.limit = BusyWait::Duration{600000};
    wait.cancel = &cancel;
    // Cancelling inside the first wait means no second call: the outcome is marked cancelled yet
    // still carries the busy cause of the one refusal.
    wait.waiting = [&](const FailureCause&, BusyWait::Duration) { cancel.Cancel(); };
    ActionOutcome outcome = RunWaitingWhileBusy([&] { ++calls; return Refused(vantrel::link::UsbErrorBusy); }, wait);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_TRUE(outcome.cause.PrinterBusy());
}
