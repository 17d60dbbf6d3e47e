#pragma once
// vantrel list: every printer interface present, whether it can be opened now,
// and what its device identification says.
#include <optional>
#include <string>
#include <vector>

#include "cli/Invocation.h"
#include "link/DeviceIdFields.h"
#include "link/PrinterWatcher.h"

namespace vantrel::cli {

using link::DeviceIdFields;
using link::ParseDeviceId;

int List(const Invocation& invocation, link::UsbBus& bus, bool json);

// The printers present now, as `list` prints them (with `json` and `oneLine`
// the array on one line); returns the printers it found, with their device IDs.
std::vector<link::KnownPrinter> PrintPresent(const Invocation& invocation, link::UsbBus& bus, bool json,
                                                     bool oneLine);
// One arrival or departure, one line: "arrived  usb:1-2:1.0  MFG:...  MDL:...
// SN:...", or with `json` one object with event, path, bus, address and the
// device ID's fields (null where not known). A failed device search is said
// on standard error.
void PrintEvent(const Invocation& invocation, const link::PrinterEvent& event, bool json);

}  // namespace vantrel::cli
