#pragma once
// The device search over libusb: every printer interface the protocol may
// use, in a stable order, with what a claim needs, and where each stands
// beside the rest of the host (exported or imported over USB/IP).
#include <libusb.h>

#include <cstdint>
#include <string>
#include <vector>

#include "link/UsbBus.h"

namespace vantrel::link::libusb {

// libusb and UsbResult share their numbering; anything UsbResult does not
// name becomes UsbErrorOther.
UsbResult ToUsbResult(int libusbResult);

// One printer-class interface found on the bus, with what Open needs.
struct Found {
    PrinterInterfaceInfo info;
    uint8_t busNumber = 0;
    std::vector<uint8_t> ports;
    uint8_t configValue = 0;
    uint8_t outEndpoint = 0;  // 0: none
    uint8_t inEndpoint = 0;   // 0: none
    libusb_device* device = nullptr;  // referenced
};

// Unreferences the devices of `found` and empties it.
void Release(std::vector<Found>& found);

// The printer interfaces of the last device list seen. Every search asks
// libusb for the device list again; only when it holds the very same devices
// as last time (a device plugged in again is a new libusb device) are their
// descriptors not read and parsed again. Holds a reference on each device of
// that list, so that none of them can be freed and its address reused.
class Enumeration {
public:
    ~Enumeration() { Forget(); }

    // Every printer interface now, in the stable order; the caller gets its
    // own references (Release()).
    UsbResult Search(libusb_context* ctx, std::vector<Found>& found);
    // The same search for its interfaces alone: no copies of the devices.
    UsbResult Interfaces(libusb_context* ctx, std::vector<PrinterInterfaceInfo>& out);
    // The interface `which` as the last search found it; null when gone.
    const Found* Find(const PrinterInterfaceInfo& which) const;

private:
    UsbResult Refresh(libusb_context* ctx);
    void Forget();

    std::vector<libusb_device*> devices_;
    std::vector<Found> found_;
};

}  // namespace vantrel::link::libusb
