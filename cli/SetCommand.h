#pragma once
// vantrel set: the Direct Setting page's "Send to Printer" for the given
// settings only, checked by the page's rules before anything is sent.
#include <optional>
#include <string>

#include "cli/Invocation.h"

namespace vantrel::cli {

struct SetOptions {
    std::optional<std::string> ipAddress;
    std::optional<std::string> gateway;
    std::optional<std::string> serialNumber;
};

int Set(const Invocation& invocation, link::UsbBus& bus, const SetOptions& options);

}  // namespace vantrel::cli
