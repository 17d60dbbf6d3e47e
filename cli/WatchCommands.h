#pragma once
// vantrel list --watch and vantrel wait: following printers as they are
// plugged in and out.
#include <functional>
#include <mutex>
#include <optional>

#include "cli/Invocation.h"

namespace vantrel::cli {

// Asks a watching command to end: SIGINT or SIGTERM (cli/main.cpp passes
// them on through a self-pipe), or a test. Thread-safe; not for a signal
// handler itself.
class StopRequest {
public:
    void Request();
    bool Requested() const;
    // `wake` is called at the next Request, at once when one came already;
    // empty: nothing is called.
    void OnRequest(std::function<void()> wake);

private:
    mutable std::mutex mutex_;
    bool requested_ = false;
    std::function<void()> wake_;
};

// The printers present, as list prints them, then one line per arrival or
// departure as it happens, until `stop` (null: never): exit 0.
int ListWatch(const Invocation& invocation, link::UsbBus& bus, bool json, StopRequest* stop);

// Waits for a printer (the one --printer names, where it does): 0 once one
// is there, 3 when `timeoutSeconds` ran out or `stop` came first, saying what
// it waited for and how long.
int Wait(const Invocation& invocation, link::UsbBus& bus, std::optional<double> timeoutSeconds, StopRequest* stop);

}  // namespace vantrel::cli
