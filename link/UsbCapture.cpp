/*
 * Writes a recording of USB transfers as a pcap file of usbmon-style packets. Create opens the
 * file and writes its header; after that, each transfer is two events: Submitted, which returns a
 * fresh id, and Completed, which must be given that same id so the two packets pair up. Both
 * events build a header stamped with the wall clock, then Write emits one record under the shared
 * mutex, so ports on several threads can record into one capture. The first failed write stops all
 * further writing, and Failure and StoppedShort report why.
 */
#include "link/UsbCapture.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

namespace vantrel::link {

namespace {
namespace mon = usbmon;

// The header of one event of `transfer` at `where`, stamped now.
mon::Header EventHeader(uint64_t id, uint8_t type, UsbCapture::Transfer transfer, const PrinterInterfaceInfo& where)
{
    mon::Header header;
    header.id = id;
    header.type = type;
    header.bus = where.busNumber;
    header.device = where.deviceAddress;
    switch (transfer) {
    case UsbCapture::Transfer::DeviceId:
        header.transferType = mon::TransferControl;
        header.endpoint = mon::EndpointIn;
        break;
    case UsbCapture::Transfer::BulkOut:
        header.transferType = mon::TransferBulk;
        // The direction bit is forced from the transfer type rather than the stored address, so a
        // bulk OUT endpoint 0x81 is written as 0x01 and a bulk IN endpoint 0x02 as 0x82.
        header.endpoint = static_cast<uint8_t>(where.bulkOutEndpoint & ~mon::EndpointIn);
        break;
    case UsbCapture::Transfer::BulkIn:
        header.transferType = mon::TransferBulk;
        header.endpoint = static_cast<uint8_t>(where.bulkInEndpoint | mon::EndpointIn);
        break;
    }
    // Microseconds since the epoch are split into the two header fields: 1,500,000 µs gives 1
    // second and 500000 microseconds.
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(sinceEpoch).count();
    header.seconds = micros / 1000000;
    header.microseconds = static_cast<int32_t>(micros % 1000000);
    return header;
}

uint32_t Length(int length)
{
    // A negative length becomes 0 rather than wrapping to about four billion in the unsigned
    // field.
    return length > 0 ? static_cast<uint32_t>(length) : 0;
}
}  // namespace

std::shared_ptr<UsbCapture> UsbCapture::Create(const std::string& path, std::string& error)
{
    error.clear();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        error = "cannot record to " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    const mon::PcapFileHeader header;
    // The header is flushed before returning, so even a recording with no transfers is a readable
    // file.
    if (std::fwrite(&header, sizeof header, 1, file) != 1 || std::fflush(file) != 0) {
        error = "cannot record to " + path + ": " + std::strerror(errno);
        std::fclose(file);
        return nullptr;
    }
    return std::shared_ptr<UsbCapture>(new UsbCapture(path, file));
}

UsbCapture::~UsbCapture()
{
    std::fclose(file_);
}

std::string UsbCapture::Failure() const
{
    // Write sets failure_ while holding this mutex, so reading it from another thread takes the
    // same lock.
    std::lock_guard<std::mutex> lock(mutex_);
    return failure_;
}

std::string UsbCapture::StoppedShort() const
{
    const std::string why = Failure();
    return why.empty() ? "" : "the recording " + path_ + " stopped short: " + why;
}

uint64_t UsbCapture::Submitted(Transfer transfer, const PrinterInterfaceInfo& where, const uint8_t* out, int length)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Ids only increase within one capture, so each Completed finds its submission by id.
    const uint64_t id = nextId_++;
    mon::Header header = EventHeader(id, mon::Submission, transfer, where);
    header.status = mon::StatusInProgress;
    header.length = Length(length);
    const uint8_t* data = nullptr;
    if (transfer == Transfer::DeviceId) {
        // bmRequestType class, interface, to the host; bRequest GET_DEVICE_ID;
        // wValue, wIndex and wLength little-endian, as on the wire.
        const uint16_t index = static_cast<uint16_t>(where.interfaceNumber << 8 | where.altSetting);
        // For example, interface 1 with alternate setting 0 gives index 0x0100, sent as bytes 0x00
        // 0x01; a length of 1024 is sent as 0x00 0x04.
        const uint8_t setup[8] = {mon::DeviceIdRequestType, mon::DeviceIdRequest, where.configIndex, 0x00, static_cast<uint8_t>(index & 0xFF),
                                  static_cast<uint8_t>(index >> 8), static_cast<uint8_t>(header.length & 0xFF),
                                  static_cast<uint8_t>(header.length >> 8 & 0xFF)};
        std::memcpy(header.setup, setup, sizeof setup);
        header.flagSetup = mon::SetupPresent;
        header.flagData = mon::DataInComing;
    } else if (transfer == Transfer::BulkIn) {
        header.flagData = mon::DataInComing;
    } else {
        // Only a bulk OUT carries data at submission; device-ID and bulk IN data arrive with the
        // completion.
        data = out;
        header.capturedLength = header.length;
    }
    Write(header, data);
    return id;
}

void UsbCapture::Completed(uint64_t id, Transfer transfer, const PrinterInterfaceInfo& where, UsbResult result,
                           const uint8_t* in, int transferred)
{
    std::lock_guard<std::mutex> lock(mutex_);
    mon::Header header = EventHeader(id, mon::Completion, transfer, where);
    header.status = mon::StatusOf(result);
    // The completion reports the bytes actually transferred, not the length asked.
    header.length = Length(transferred);
    const uint8_t* data = nullptr;
    if (transfer == Transfer::BulkOut) {
        header.flagData = mon::DataOutGone;
    } else {
        data = in;
        header.capturedLength = header.length;
    }
    Write(header, data);
}

void UsbCapture::Write(mon::Header header, const uint8_t* data)
{
    // After the first failure every later event is dropped, so the file ends after its last whole
    // packet.
    if (!failure_.empty())
        return;
    if (!data)
        header.capturedLength = 0;
    // Never for a printer's transfers, whose data are far shorter.
    header.capturedLength = std::min<uint32_t>(header.capturedLength, mon::SnapLength - sizeof header);
    mon::PcapRecordHeader record;
    record.seconds = static_cast<uint32_t>(header.seconds);
    record.microseconds = static_cast<uint32_t>(header.microseconds);
    record.capturedLength = record.originalLength = static_cast<uint32_t>(sizeof header + header.capturedLength);
    // One write per packet, flushed at once: a capture cut off ends after
    // its last whole packet.
    std::vector<uint8_t> packet(sizeof record + record.capturedLength);
    std::memcpy(packet.data(), &record, sizeof record);
    std::memcpy(packet.data() + sizeof record, &header, sizeof header);
    if (header.capturedLength)
        std::memcpy(packet.data() + sizeof record + sizeof header, data, header.capturedLength);
    if (std::fwrite(packet.data(), 1, packet.size(), file_) != packet.size() || std::fflush(file_) != 0)
        failure_ = std::strerror(errno);
}

}  // namespace vantrel::link
