#pragma once
// UsbBus over Windows' own USB printer driver, which every printer of the USB
// printer class is bound to without any driver change:
//   - the device search is SetupAPI's list of present interfaces of the USB
//     printer interface class (GUID_DEVINTERFACE_USBPRINT), in its order;
//   - Claim opens the interface's device path and closes it at once (the open
//     proves the printer can be used; a printer held by another program fails
//     here and the next one is tried);
//   - every bulk transfer opens its pipe file, device path + "\PIPE00" for
//     writes and + "\PIPE01" for reads, makes one overlapped WriteFile or
//     ReadFile bounded by its time-out (and the cancel token), and closes it,
//     so no handle outlives a transfer and at most one is open at a time;
//   - the device ID comes from the driver's IOCTL_USBPRINT_GET_1284_ID.
//
// Test seam: VANTREL_DEVICE_PATHS (paths separated by ';') replaces the
// SetupAPI search by those paths, each listed while it exists. A path under
// \\.\pipe\ is a printer served over named pipes (the interface, "\PIPE00"
// and "\PIPE01" are three pipes); there the device-ID request goes to the
// interface pipe as a transaction, since a pipe knows no printer ioctl.
#include <memory>
#include <string>
#include <vector>

#include "link/UsbBus.h"

namespace vantrel::link::win {

inline constexpr const char* DevicePathsVariable = "VANTREL_DEVICE_PATHS";
inline constexpr const char* OutPipeSuffix = "\\PIPE00";
inline constexpr const char* InPipeSuffix = "\\PIPE01";

// The bus the program uses: SetupAPI, or the paths VANTREL_DEVICE_PATHS names.
std::unique_ptr<UsbBus> CreateWindowsPrinterBus();
// A bus whose device search lists `devicePaths` (those that exist).
std::unique_ptr<UsbBus> CreateWindowsPrinterBus(std::vector<std::string> devicePaths);

// The SetupAPI search itself: the device paths of the present USB printer
// interfaces, and the last error it ended with (ERROR_NO_MORE_ITEMS, 259,
// once every member was seen). False when the device set cannot be had.
bool SearchUsbPrinterInterfaces(std::vector<std::string>& devicePaths, unsigned long& lastError);

// What a printer served over named pipes answers on its interface pipe: the
// request is the 4-byte control code and the 4-byte size of the caller's
// buffer (both little-endian), the answer the bytes the ioctl would return.
inline constexpr std::size_t PipeDeviceControlRequestSize = 8;
bool IsNamedPipePath(const std::string& path);

}  // namespace vantrel::link::win
