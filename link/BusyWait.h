#pragma once
// Waiting for a busy printer instead of failing at once, when the user asks
// for it: the action runs again, a moment apart, while it is refused because
// a print job, another program or another machine holds the printer (such a
// refusal comes at the action's first claim, before anything went to the
// printer), until it gets through or the time allowed runs out.
#include <chrono>
#include <functional>

#include "link/ActionControl.h"
#include "link/ActionOutcome.h"

namespace vantrel::link {

struct BusyWait {
    using Duration = std::chrono::milliseconds;
    Duration limit{0};       // how long to wait in all; zero: say busy at once
    Duration interval{1000}; // between two tries
    const CancelToken* cancel = nullptr;  // ends the wait early (the outcome is the last refusal, cancelled)
    // Told before each wait: the refusal's cause, how long has been waited so far.
    std::function<void(const FailureCause& cause, Duration waited)> waiting;
};

// Runs `action`, and again while it is refused as busy and `wait` allows.
ActionOutcome RunWaitingWhileBusy(const std::function<ActionOutcome()>& action, const BusyWait& wait);

}  // namespace vantrel::link
