#pragma once
// The bytes of a capture of USB transfers as the Linux kernel's usbmon gives
// them through its binary interface, in a pcap file (link type
// LINKTYPE_USB_LINUX_MMAPPED): what the recorder writes and the capture
// reader reads, and what packet analysers (tshark) understand. Every number
// is in host byte order, as usbmon gives it; the pcap magic number tells a
// reader which order that was.
#include <cstddef>
#include <cstdint>

#include "link/Bytes.h"
#include "link/UsbBus.h"

namespace vantrel::link {
namespace usbmon {

// The pcap file header (24 bytes) and each packet's record header (16).
inline constexpr uint32_t PcapMagic = 0xA1B2C3D4;  // microsecond time stamps
inline constexpr uint32_t PcapMagicSwapped = 0xD4C3B2A1;
inline constexpr uint32_t PcapMagicNano = 0xA1B23C4D;  // nanosecond time stamps
inline constexpr uint32_t PcapMagicNanoSwapped = 0x4D3CB2A1;
inline constexpr uint16_t PcapVersionMajor = 2;
inline constexpr uint16_t PcapVersionMinor = 4;
inline constexpr uint32_t LinkTypeUsbLinuxMmapped = 220;
// The longest packet the file promises (the usbmon header and the data).
inline constexpr uint32_t SnapLength = 0x40000;

struct PcapFileHeader {
    uint32_t magic = PcapMagic;
    uint16_t versionMajor = PcapVersionMajor;
    uint16_t versionMinor = PcapVersionMinor;
    int32_t thisZone = 0;
    uint32_t sigFigs = 0;
    uint32_t snapLength = SnapLength;
    uint32_t linkType = LinkTypeUsbLinuxMmapped;
};
static_assert(sizeof(PcapFileHeader) == 24);

struct PcapRecordHeader {
    uint32_t seconds = 0;
    uint32_t microseconds = 0;
    uint32_t capturedLength = 0;  // bytes that follow in the file
    uint32_t originalLength = 0;  // bytes the packet had
};
static_assert(sizeof(PcapRecordHeader) == 16);

// usbmon's event types, transfer types and flags.
inline constexpr uint8_t Submission = 'S';
inline constexpr uint8_t Completion = 'C';
inline constexpr uint8_t SubmissionError = 'E';
inline constexpr uint8_t TransferControl = 2;
inline constexpr uint8_t TransferBulk = 3;
inline constexpr uint8_t EndpointIn = 0x80;    // bit 7 of the endpoint: the transfer goes to the host
inline constexpr int8_t SetupPresent = 0;      // flagSetup: the setup packet is there
inline constexpr int8_t SetupAbsent = '-';
inline constexpr int8_t DataPresent = 0;       // flagData: the data follow the header
inline constexpr int8_t DataInComing = '<';    // an IN transfer's submission: its data come with the completion
inline constexpr int8_t DataOutGone = '>';     // an OUT transfer's completion: its data went with the submission

// One event's header: 64 bytes, then `capturedLength` bytes of data.
struct Header {
    uint64_t id = 0;           // the transfer's number, the same in its submission and completion
    uint8_t type = 0;          // Submission, Completion or SubmissionError
    uint8_t transferType = 0;  // TransferControl, TransferBulk
    uint8_t endpoint = 0;      // the endpoint address, EndpointIn for IN
    uint8_t device = 0;        // the device's address on its bus
    uint16_t bus = 0;
    int8_t flagSetup = SetupAbsent;
    int8_t flagData = DataPresent;
    int64_t seconds = 0;       // wall-clock time of the event
    int32_t microseconds = 0;
    int32_t status = 0;        // 0, -EINPROGRESS at submission, or the failure's -errno
    uint32_t length = 0;       // submission: the length asked; completion: the length transferred
    uint32_t capturedLength = 0;
    uint8_t setup[8] = {};     // a control transfer's setup packet (submission only)
    int32_t interval = 0;
    int32_t startFrame = 0;
    uint32_t transferFlags = 0;
    uint32_t descriptors = 0;
};
static_assert(sizeof(Header) == 64);
static_assert(offsetof(Header, bus) == 12 && offsetof(Header, seconds) == 16 && offsetof(Header, status) == 28);
static_assert(offsetof(Header, setup) == 40 && offsetof(Header, descriptors) == 60);

// The printer-class GET_DEVICE_ID request's first two setup bytes:
// bmRequestType (class, interface, to the host) and bRequest.
inline constexpr uint8_t DeviceIdRequestType = 0xA1;
inline constexpr uint8_t DeviceIdRequest = 0x00;
// Whether `header` submits a GET_DEVICE_ID request.
inline bool IsDeviceIdSubmission(const Header& header)
{
    return header.transferType == TransferControl && header.type == Submission && header.flagSetup == SetupPresent &&
           header.setup[0] == DeviceIdRequestType && header.setup[1] == DeviceIdRequest;
}

// The status of a submission still under way (-EINPROGRESS, Linux's number
// on every platform: the file is a Linux capture wherever it was made).
inline constexpr int32_t StatusInProgress = -115;

// The completion status the kernel gives for what became of a transfer:
// 0; -ENOENT for one cancelled (a time-out is a cancel); -EPIPE for a stall;
// -ESHUTDOWN for a device gone; -EOVERFLOW; -EPROTO for an I/O error.
int32_t StatusOf(UsbResult result);
// The other way round, for a capture read back.
UsbResult ResultOf(int32_t status);

}  // namespace usbmon

// One event of a capture as read back: its header and the data after it.
struct CapturedEvent {
    usbmon::Header header;
    Bytes data;  // header.capturedLength bytes
};

}  // namespace vantrel::link
