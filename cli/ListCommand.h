#pragma once
// vantrel list: every printer interface present, whether it can be opened now,
// and what its device identification says.
#include <optional>
#include <string>

#include "cli/Invocation.h"

namespace vantrel::cli {

struct DeviceIdFields {
    std::optional<std::string> manufacturer;  // MFG or MANUFACTURER
    std::optional<std::string> model;         // MDL or MODEL
    std::optional<std::string> serial;        // SN, SERN or SERIALNUMBER
};

// Reads the KEY:value; pairs of an IEEE 1284 device identification; keys in
// any letter case, blanks around them ignored, the first of each kind taken.
DeviceIdFields ParseDeviceId(const std::string& deviceId);

int List(const Invocation& invocation, link::UsbBus& bus, bool json);

}  // namespace vantrel::cli
