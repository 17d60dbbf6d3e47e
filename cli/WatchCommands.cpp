#include "cli/WatchCommands.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <utility>

#include "cli/ListCommand.h"
#include "cli/PrinterSession.h"
#include "cli/Vantrel.h"
#include "link/PrinterWatcher.h"

namespace vantrel::cli {

using link::PrinterEvent;
using link::PrinterWatcher;
using Clock = std::chrono::steady_clock;

namespace {
// How often a waiting loop looks at the stop request between events.
constexpr std::chrono::milliseconds StopCheckPeriod{50};

// The watcher's events, handed from its thread to the command's.
class EventQueue {
public:
    void Push(const PrinterEvent& event)
    {
        {
            std::lock_guard lock(mutex_);
            events_.push_back(event);
        }
        ready_.notify_all();
    }
    // The events that came, once some did or by `until` (at the latest a
    // StopCheckPeriod from now, to look at the stop request).
    std::deque<PrinterEvent> Take(Clock::time_point until)
    {
        std::unique_lock lock(mutex_);
        ready_.wait_until(lock, std::min(until, Clock::now() + StopCheckPeriod), [this] { return !events_.empty(); });
        return std::exchange(events_, {});
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<PrinterEvent> events_;
};

std::string Seconds(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g s", seconds);
    return text;
}
}  // namespace

int ListWatch(const Invocation& invocation, link::UsbBus& bus, bool json, StopRequest stop)
{
    std::vector<link::KnownPrinter> present = PrintPresent(invocation, bus, json, true);
    // From here on the bus is the watcher's, traced as --trace asks.
    CollectedMessages messages;
    link::PrinterConnection connection(&bus, messages, invocation.Connection(false));
    EventQueue queue;
    PrinterWatcher watcher(connection.Bus());
    watcher.Start(std::move(present), [&queue](const PrinterEvent& event) { queue.Push(event); });
    while (!stop.Requested()) {
        for (const PrinterEvent& event : queue.Take(Clock::time_point::max()))
            PrintEvent(invocation, event, json);
    }
    return Done;
}

int Wait(const Invocation& invocation, link::UsbBus& bus, std::optional<double> timeoutSeconds, StopRequest stop)
{
    const auto started = Clock::now();
    const auto deadline =
        timeoutSeconds ? started + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*timeoutSeconds))
                       : Clock::time_point::max();
    CollectedMessages messages;
    link::PrinterConnection connection(&bus, messages, invocation.Connection(false));
    EventQueue queue;
    PrinterWatcher watcher(connection.Bus());
    // Nothing known: every printer present now is an arrival.
    watcher.Start({}, [&queue](const PrinterEvent& event) { queue.Push(event); });
    while (!stop.Requested() && Clock::now() < deadline) {
        for (const PrinterEvent& event : queue.Take(deadline)) {
            if (event.kind == PrinterEvent::Kind::SearchFailed)
                PrintEvent(invocation, event, invocation.json);  // on standard error
            if (event.kind != PrinterEvent::Kind::Arrived || (invocation.printer && event.printer.path != *invocation.printer))
                continue;
            watcher.Stop();
            PrintEvent(invocation, event, invocation.json);
            return Done;
        }
    }
    watcher.Stop();
    double waited = std::chrono::duration<double>(Clock::now() - started).count();
    std::string what = invocation.printer ? "the printer at " + *invocation.printer : std::string("a printer");
    std::string how = stop.Requested() ? " (stopped after " + Seconds(std::round(waited * 10) / 10) + ")"
                                       : " within " + Seconds(*timeoutSeconds);
    return invocation.Fail(NoPrinter, "waited for " + what + ": none came" + how);
}

}  // namespace vantrel::cli
