/*
 * Runs an action again and again while its outcome says the printer is busy, until a try gets
 * through, the outcome is cancelled, or the total time since the first try reaches the limit.
 * Between tries it sleeps in short slices, so a Cancel is noticed within one slice.
 */
#include "link/BusyWait.h"

#include <algorithm>
#include <thread>

namespace vantrel::link {

namespace {
using Clock = std::chrono::steady_clock;
// The longest sleep between two checks of the cancel token, which bounds how late a Cancel is
// noticed.
constexpr BusyWait::Duration CancelSlice{50};
}  // namespace

ActionOutcome RunWaitingWhileBusy(const std::function<ActionOutcome()>& action, const BusyWait& wait)
{
    const Clock::time_point start = Clock::now();
    for (;;) {
        ActionOutcome outcome = action();
        if (!outcome.cause.PrinterBusy() || outcome.cancelled)
            return outcome;
        auto waited = std::chrono::duration_cast<BusyWait::Duration>(Clock::now() - start);
        // With a zero limit the first busy refusal is returned at once, because any elapsed time
        // is at least zero.
        if (waited >= wait.limit)
            return outcome;
        if (wait.waiting)
            wait.waiting(outcome.cause, waited);
        // The last wait is cut short so that the final try falls at the limit. For example, with a
        // limit of 2500 ms, an interval of 1000 ms and 2100 ms waited, the sleep is 400 ms.
        const Clock::time_point next = Clock::now() + std::min(wait.interval, wait.limit - waited);
        while (Clock::now() < next) {
            if (wait.cancel && wait.cancel->Cancelled()) {
                outcome.cancelled = true;
                return outcome;
            }
            std::this_thread::sleep_for(std::min<Clock::duration>(CancelSlice, next - Clock::now()));
        }
    }
}

}  // namespace vantrel::link
