#pragma once
// Win32 error codes in the bus's terms, so that a request on Windows fails
// with the same result (and the same texts above it) as the same failure
// through libusb.
#include "link/UsbBus.h"

namespace vantrel::link::win {

UsbResult UsbResultFromWin32(unsigned long error);

}  // namespace vantrel::link::win
