#pragma once
// vantrel list --watch and vantrel wait: following printers as they are
// plugged in and out.
#include <atomic>
#include <optional>

#include "cli/Invocation.h"

namespace vantrel::cli {

// Set (from a signal handler too: it is lock-free) when SIGINT or SIGTERM
// asks a watch to end; the waiting loops look at it at least every
// StopCheckPeriod.
struct StopRequest {
    const std::atomic<bool>* flag = nullptr;  // null: nothing asks
    bool Requested() const { return flag && flag->load(); }
};

// The printers present, as list prints them, then one line per arrival or
// departure as it happens, until `stop`: exit 0.
int ListWatch(const Invocation& invocation, link::UsbBus& bus, bool json, StopRequest stop);

// Waits for a printer (the one --printer names, where it does): 0 once one
// is there, 3 when `timeoutSeconds` ran out or `stop` came first, saying what
// it waited for and how long.
int Wait(const Invocation& invocation, link::UsbBus& bus, std::optional<double> timeoutSeconds, StopRequest stop);

}  // namespace vantrel::cli
