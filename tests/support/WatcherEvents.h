#pragma once
// The events a printer watcher reported, waited for as they come.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

#include "link/PrinterWatcher.h"

class WatcherEvents {
public:
    void operator()(const vantrel::link::PrinterEvent& event)
    {
        {
            std::lock_guard lock(mutex_);
            events_.push_back(event);
        }
        arrived_.notify_all();
    }
    // The first `count` events, once there (generously bounded).
    std::vector<vantrel::link::PrinterEvent> WaitFor(std::size_t count)
    {
        std::unique_lock lock(mutex_);
        arrived_.wait_for(lock, std::chrono::seconds(10), [&] { return events_.size() >= count; });
        return events_;
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<vantrel::link::PrinterEvent> events_;
};
