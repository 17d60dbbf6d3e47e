#pragma once
// UsbBus over libusb-1.0: the real USB path. One libusb context per bus
// object; ports keep that context alive for as long as they live.
#include <memory>

#include "link/UsbBus.h"

namespace vantrel::link::libusb {

// Null when libusb cannot be initialised (no usbfs, no permission, ...).
std::unique_ptr<UsbBus> CreateLibusbBus();

}  // namespace vantrel::link::libusb
