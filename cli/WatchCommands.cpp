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
// The watcher's events, handed from its thread to the command's, and the
// stop request's wake-up: the command sleeps until one of them comes.
class EventQueue {
public:
    // Wakes the queue's Take at each stop request while it lives.
    explicit EventQueue(StopRequest* stop) : stop_(stop)
    {
        if (stop_)
            stop_->OnRequest([this] { Wake(); });
    }
    ~EventQueue()
    {
        if (stop_)
            stop_->OnRequest(nullptr);
    }
    EventQueue(const EventQueue&) = delete;
    EventQueue& operator=(const EventQueue&) = delete;

    void Push(const PrinterEvent& event)
    {
        {
            std::lock_guard lock(mutex_);
            events_.push_back(event);
        }
        ready_.notify_all();
    }
    // The events that came, once some did, a stop was asked or `until` came
    // (max: no time-out).
    std::deque<PrinterEvent> Take(Clock::time_point until)
    {
        std::unique_lock lock(mutex_);
        auto ready = [this] { return !events_.empty() || woken_; };
        if (until == Clock::time_point::max())
            ready_.wait(lock, ready);
        else
            ready_.wait_until(lock, until, ready);
        return std::exchange(events_, {});
    }
    bool Stopped() const { return stop_ && stop_->Requested(); }

private:
    void Wake()
    {
        {
            std::lock_guard lock(mutex_);
            woken_ = true;
        }
        ready_.notify_all();
    }

    StopRequest* stop_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<PrinterEvent> events_;
    bool woken_ = false;
};

std::string Seconds(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g s", seconds);
    return text;
}
}  // namespace

// The wake-up is called under the lock, so that once OnRequest(nullptr) has
// returned it is never called again.
void StopRequest::Request()
{
    std::lock_guard lock(mutex_);
    requested_ = true;
    if (wake_)
        wake_();
}

bool StopRequest::Requested() const
{
    std::lock_guard lock(mutex_);
    return requested_;
}

void StopRequest::OnRequest(std::function<void()> wake)
{
    std::lock_guard lock(mutex_);
    wake_ = std::move(wake);
    if (requested_ && wake_)
        wake_();
}

int ListWatch(const Invocation& invocation, link::UsbBus& bus, bool json, StopRequest* stop)
{
    std::vector<link::KnownPrinter> present = PrintPresent(invocation, bus, json, true);
    // From here on the bus is the watcher's, traced as --trace asks.
    CollectedMessages messages;
    link::PrinterConnection connection(&bus, messages, invocation.Connection(false));
    EventQueue queue(stop);
    PrinterWatcher watcher(connection.Bus());
    watcher.Start(std::move(present), [&queue](const PrinterEvent& event) { queue.Push(event); });
    while (!queue.Stopped()) {
        for (const PrinterEvent& event : queue.Take(Clock::time_point::max()))
            PrintEvent(invocation, event, json);
    }
    return Done;
}

int Wait(const Invocation& invocation, link::UsbBus& bus, std::optional<double> timeoutSeconds, StopRequest* stop)
{
    const auto started = Clock::now();
    const auto deadline =
        timeoutSeconds ? started + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*timeoutSeconds))
                       : Clock::time_point::max();
    CollectedMessages messages;
    link::PrinterConnection connection(&bus, messages, invocation.Connection(false));
    EventQueue queue(stop);
    PrinterWatcher watcher(connection.Bus());
    // Nothing known: every printer present now is an arrival.
    watcher.Start({}, [&queue](const PrinterEvent& event) { queue.Push(event); });
    // A printer there already ends the wait, whatever the time-out (0: is
    // one there now?).
    watcher.AwaitFirstLook();
    do {
        for (const PrinterEvent& event : queue.Take(deadline)) {
            if (event.kind == PrinterEvent::Kind::SearchFailed)
                PrintEvent(invocation, event, invocation.json);  // on standard error
            if (event.kind != PrinterEvent::Kind::Arrived || (invocation.printer && event.printer.path != *invocation.printer))
                continue;
            watcher.Stop();
            PrintEvent(invocation, event, invocation.json);
            return Done;
        }
    } while (!queue.Stopped() && Clock::now() < deadline);
    watcher.Stop();
    double waited = std::chrono::duration<double>(Clock::now() - started).count();
    std::string what = invocation.printer ? "the printer at " + *invocation.printer : std::string("a printer");
    std::string how = queue.Stopped() ? " (stopped after " + Seconds(std::round(waited * 10) / 10) + ")"
                                       : " within " + Seconds(*timeoutSeconds);
    return invocation.Fail(NoPrinter, "waited for " + what + ": none came" + how);
}

}  // namespace vantrel::cli
