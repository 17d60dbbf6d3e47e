#pragma once
// Reads a capture of USB transfers (link/UsbmonFormat.h) as the recorder
// writes it, or as usbmon gives it on a machine of the same byte order.
// Nothing in the file is trusted: a capture cut mid-packet, of another link
// type, empty, or with a packet or reply longer than it may be is refused
// with a message that names the file and what is wrong with it.
#include <string>
#include <vector>

#include "link/Bytes.h"
#include "link/UsbmonFormat.h"

namespace vantrel::link {

struct CapturedEvent {
    usbmon::Header header;
    Bytes data;  // header.capturedLength bytes
};

// The longest data one packet may carry: a printer's transfers are far shorter.
inline constexpr uint32_t MaxCapturedData = usbmon::SnapLength - sizeof(usbmon::Header);

// Every event of the capture at `path`, in order; false with `error` set
// ("capture.pcap: cut off in the middle of packet 7") when the file is unfit.
bool ReadUsbCapture(const std::string& path, std::vector<CapturedEvent>& events, std::string& error);

}  // namespace vantrel::link
