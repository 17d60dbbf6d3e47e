#pragma once
// vantrel list: every printer interface present, whether it can be opened now,
// and what its device identification says.
#include <optional>
#include <string>

#include "cli/Invocation.h"
#include "link/DeviceIdFields.h"

namespace vantrel::cli {

using link::DeviceIdFields;
using link::ParseDeviceId;

int List(const Invocation& invocation, link::UsbBus& bus, bool json);

}  // namespace vantrel::cli
