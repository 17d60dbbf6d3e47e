#pragma once
// Reads a capture of USB transfers: one written by --record, or one made by
// the kernel's usbmon (tcpdump or dumpcap on a usbmon interface), pcap or
// pcapng, in either byte order (libpcap reads them all). Nothing in the file
// is trusted: a capture cut mid-packet, of another link type, empty, or with
// a packet or a reply longer than it may be is refused with a message that
// names the file and what is wrong with it.
//
// A capture made by usbmon holds every device on the bus; the printer's
// transfers are picked out by the device's printer-class traffic (its
// GET_DEVICE_ID request, or an interface of class 7 in its configuration),
// or by the bus and device number the user names.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "link/UsbmonFormat.h"

namespace vantrel::emulator {

// The longest data one packet may carry: a printer's transfers are far shorter.
inline constexpr uint32_t MaxCapturedData = link::usbmon::SnapLength - sizeof(link::usbmon::Header);

// Every event of the capture at `path`, in order; false with `error` set
// ("capture.pcap: cut off in the middle of packet 7 (...)") when the file is
// unfit.
bool ReadUsbCapture(const std::string& path, std::vector<link::CapturedEvent>& events, std::string& error);
// The same from an open file (which it closes), named `name` in messages.
bool ReadUsbCapture(std::FILE* file, const std::string& name, std::vector<link::CapturedEvent>& events,
                    std::string& error);

// A device on a bus, as usbmon numbers it ("1.3": bus 1, device 3).
struct CapturedDevice {
    uint16_t bus = 0;
    uint8_t device = 0;
    bool operator==(const CapturedDevice&) const = default;
    auto operator<=>(const CapturedDevice&) const = default;
};
std::optional<CapturedDevice> ParseCapturedDevice(const std::string& text);
std::string DeviceName(CapturedDevice device);

// Keeps the events of the printer's device only: `chosen`, else the one
// device whose traffic shows a printer (or, where none does, the one device
// with bulk transfers). False with `error` naming the file when there is no
// such device, or several and none chosen.
bool KeepPrinterEvents(std::vector<link::CapturedEvent>& events, std::optional<CapturedDevice> chosen,
                       const std::string& name, std::string& error);

}  // namespace vantrel::emulator
