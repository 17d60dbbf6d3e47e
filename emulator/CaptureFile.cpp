/*
 * Turns a pcap or pcapng file of usbmon records into CapturedEvents, then narrows them to one
 * printer's device. Reading walks the file packet by packet through libpcap. It checks each
 * record's own lengths, and checks each IN reply against its submission, stopping at the first
 * failure with a message that names the file and the packet. KeepPrinterEvents sorts the devices
 * seen into those with printer-class traffic and those with bulk transfers, settles on one, and
 * drops every other device's events. LoadCaptureReplay runs both steps and builds the replay from
 * what is left.
 */
#include "emulator/CaptureFile.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <set>

#include <pcap/pcap.h>

#include "emulator/CaptureReplay.h"

namespace vantrel::emulator {

using link::CapturedEvent;
namespace mon = link::usbmon;

namespace {

// The usbmon transfer type of isochronous transfers; only these carry frame descriptors between
// the header and the data, IsoDescriptorSize bytes each.
constexpr uint8_t TransferIsochronous = 0;
constexpr uint32_t IsoDescriptorSize = 16;

// Lets unique_ptr own the pcap handle. pcap_close also closes the FILE that pcap_fopen_offline
// took over, so Run closes the file itself only on the paths before that handle exists.
struct PcapCloser {
    void operator()(pcap_t* pcap) const { pcap_close(pcap); }
};

// One pass over one file. It holds references to the caller's name and error string, so it must
// not outlive that call; asked_ carries the pending IN lengths from one packet to the next.
class Reading {
public:
    Reading(const std::string& name, std::string& error) : name_(name), error_(error) {}

    // Always returns false, so callers can write return Fail(...); a later failure's text replaces
    // an earlier one.
    bool Fail(const std::string& what)
    {
        error_ = name_ + ": " + what;
        return false;
    }

    bool Run(std::FILE* file, std::vector<CapturedEvent>& events)
    {
        events.clear();
        // An empty file is caught before libpcap sees it, so it gets its own message. ungetc puts
        // the byte back so that libpcap still reads the header from the first byte.
        const int first = std::getc(file);
        if (first == EOF) {
            std::fclose(file);
            return Fail("empty, not a capture");
        }
        std::ungetc(first, file);
        char message[PCAP_ERRBUF_SIZE] = {};
        std::unique_ptr<pcap_t, PcapCloser> pcap(pcap_fopen_offline(file, message));
        if (!pcap) {
            std::fclose(file);
            // libpcap's own text is matched to pick a plainer message; any other text is passed on
            // as libpcap wrote it.
            if (std::strstr(message, "unknown file format"))
                return Fail("not a pcap or pcapng capture");
            if (std::strncmp(message, "truncated", 9) == 0)
                return Fail(std::string("cut off in the file header (") + message + ")");
            return Fail(message);
        }
        const int linkType = pcap_datalink(pcap.get());
        if (linkType != static_cast<int>(mon::LinkTypeUsbLinuxMmapped))
            return Fail("link type " + std::to_string(linkType) +
                        ", not USB as usbmon gives it (link type 220, LINKTYPE_USB_LINUX_MMAPPED)");
        // Packets are counted from 1 for the messages. pcap_next_ex gives 1 per record and
        // PCAP_ERROR_BREAK at the clean end of the file; any other value is an error, and its text
        // tells a cut-off record apart from other failures.
        for (std::size_t number = 1;; ++number) {
            pcap_pkthdr* record = nullptr;
            const u_char* bytes = nullptr;
            const int got = pcap_next_ex(pcap.get(), &record, &bytes);
            if (got == PCAP_ERROR_BREAK)
                return true;
            const std::string packet = "packet " + std::to_string(number);
            if (got != 1) {
                const std::string why = pcap_geterr(pcap.get());
                if (why.rfind("truncated", 0) == 0)
                    return Fail("cut off in the middle of " + packet + " (" + why + ")");
                return Fail(packet + ": " + why);
            }
            // caplen is used, the bytes actually saved in the buffer, not the length the packet
            // had on the wire.
            if (!Take(record->caplen, bytes, packet, events))
                return false;
        }
    }

private:
    // Copies the fixed header, then requires the bytes after it to be exactly the descriptors plus
    // capturedLength. Example: an isochronous record with 2 descriptors and capturedLength 100
    // needs 32 + 100 = 132 bytes after the header, and its data starts 32 bytes past the header;
    // any other count is refused rather than read.
    bool Take(uint32_t length, const u_char* bytes, const std::string& packet, std::vector<CapturedEvent>& events)
    {
        CapturedEvent event;
        if (length < sizeof event.header)
            return Fail(packet + " is shorter than a usbmon header (" + std::to_string(length) + " bytes)");
        std::memcpy(&event.header, bytes, sizeof event.header);
        const mon::Header& h = event.header;
        // An isochronous packet's frame descriptors come between the header
        // and the data.
        const uint64_t descriptors =
            h.transferType == TransferIsochronous ? uint64_t(h.descriptors) * IsoDescriptorSize : 0;
        // Cannot underflow, because the check above made sure length is at least the header's
        // size.
        const uint64_t held = length - sizeof event.header;
        if (h.capturedLength > MaxCapturedData)
            return Fail(packet + " carries " + std::to_string(h.capturedLength) + " bytes, more than " +
                        std::to_string(MaxCapturedData));
        if (descriptors + h.capturedLength != held)
            return Fail(packet + " says it carries " + std::to_string(h.capturedLength) + " bytes but holds " +
                        std::to_string(held));
        const u_char* data = bytes + sizeof event.header + descriptors;
        event.data.assign(data, data + h.capturedLength);
        if (!Check(event, packet))
            return false;
        events.push_back(std::move(event));
        return true;
    }

    // A completion brings no more than its submission asked for.
    bool Check(const CapturedEvent& event, const std::string& packet)
    {
        const mon::Header& h = event.header;
        if (h.type == mon::Submission) {
            asked_[h.id] = h.length;
            return true;
        }
        if (h.type != mon::Completion || !(h.endpoint & mon::EndpointIn))
            return true;
        auto submitted = asked_.find(h.id);
        if (submitted == asked_.end())
            return true;  // its submission fell before the capture began
        if (h.length > submitted->second || event.data.size() > submitted->second)
            return Fail(packet + ": a reply of " + std::to_string(h.length) + " bytes to a transfer that asked for " +
                        std::to_string(submitted->second));
        asked_.erase(submitted);
        return true;
    }

    const std::string& name_;
    std::string& error_;
    std::map<uint64_t, uint32_t> asked_;  // IN transfers under way: the length each asked for
};

CapturedDevice DeviceOf(const mon::Header& header)
{
    return {header.bus, header.device};
}

// A configuration descriptor (as a GET_DESCRIPTOR reply brings it) with an
// interface of the printer class.
bool HasPrinterInterface(const CapturedEvent& event)
{
    const mon::Header& h = event.header;
    if (h.transferType != mon::TransferControl || h.type != mon::Completion)
        return false;
    const link::Bytes& d = event.data;
    // A configuration descriptor starts with bLength 9 and bDescriptorType 2; shorter data, or
    // data of another descriptor type, is not one.
    if (d.size() < 9 || d[0] != 9 || d[1] != 2)
        return false;
    // Steps through the chained descriptors by each one's bLength; a length below 2 ends the walk,
    // since it could not move past the type byte. An interface descriptor (type 4) whose class
    // byte at offset 5 is 7 marks a printer. Example: a 9-byte configuration at 0 followed by an
    // interface at 9 matches when d[10] is 4 and d[14] is 7.
    for (std::size_t at = 0; at + 1 < d.size() && d[at] >= 2; at += d[at]) {
        if (d[at + 1] == 4 && at + 5 < d.size() && d[at + 5] == 7)
            return true;
    }
    return false;
}

// Joined with commas in the set's order, bus first and then device, e.g. "1.2, 1.5".
std::string Names(const std::set<CapturedDevice>& devices)
{
    std::string text;
    for (const CapturedDevice& device : devices)
        text += (text.empty() ? "" : ", ") + DeviceName(device);
    return text;
}
}  // namespace

bool ReadUsbCapture(std::FILE* file, const std::string& name, std::vector<CapturedEvent>& events, std::string& error)
{
    // Cleared first so that a success leaves the error empty.
    error.clear();
    return Reading(name, error).Run(file, events);
}

bool ReadUsbCapture(const std::string& path, std::vector<CapturedEvent>& events, std::string& error)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        // Names the file that could not be opened, with the system's reason.
        error = path + ": " + std::strerror(errno);
        return false;
    }
    return ReadUsbCapture(file, path, events, error);
}

std::optional<CapturedDevice> ParseCapturedDevice(const std::string& text)
{
    unsigned bus = 0, device = 0;
    char end = 0;
    // The trailing %c catches anything after the device number. "1.3" converts 2 fields and
    // passes, while "1.3x" converts 3 and is refused. A bus above 65535 or a device above 255 is
    // also refused, since neither would fit its field.
    if (std::sscanf(text.c_str(), "%u.%u%c", &bus, &device, &end) != 2 || bus > 0xFFFF || device > 0xFF)
        return std::nullopt;
    return CapturedDevice{static_cast<uint16_t>(bus), static_cast<uint8_t>(device)};
}

std::string DeviceName(CapturedDevice device)
{
    return std::to_string(device.bus) + "." + std::to_string(device.device);
}

bool KeepPrinterEvents(std::vector<CapturedEvent>& events, std::optional<CapturedDevice> chosen,
                       const std::string& name, std::string& error)
{
    // All three sets are filled in one pass; their sorted order keeps the device lists in messages
    // sorted.
    std::set<CapturedDevice> all, printers, bulk;
    for (const CapturedEvent& event : events) {
        const CapturedDevice device = DeviceOf(event.header);
        all.insert(device);
        if (mon::IsDeviceIdSubmission(event.header) || HasPrinterInterface(event))
            printers.insert(device);
        if (event.header.transferType == mon::TransferBulk)
            bulk.insert(device);
    }
    // A named device needs transfers of some kind and bulk transfers; it does not have to show
    // printer-class traffic.
    if (chosen) {
        if (!all.count(*chosen)) {
            error = name + ": holds no transfers of device " + DeviceName(*chosen) +
                    (all.empty() ? "" : " (it holds devices " + Names(all) + ")");
            return false;
        }
        if (!bulk.count(*chosen)) {
            error = name + ": device " + DeviceName(*chosen) + " made no bulk transfers, so it is no printer to play" +
                    (bulk.empty() ? "" : " (devices with bulk transfers: " + Names(bulk) + ")");
            return false;
        }
    } else {
        // Printer-class traffic decides first, and bulk traffic only when no device shows any.
        // Example: 1.2 with only interrupt transfers and 1.5 with bulk transfers but no
        // GET_DEVICE_ID leave printers empty and bulk {1.5}, so 1.5 is taken. Two devices in the
        // deciding set are refused.
        const std::set<CapturedDevice>& candidates = printers.empty() ? bulk : printers;
        if (candidates.size() != 1) {
            error = name + (candidates.empty() ? ": holds no printer's transfers"
                                               : ": holds the transfers of several printers (devices " +
                                                     Names(candidates) + "); choose one with --device BUS.DEV");
            return false;
        }
        chosen = *candidates.begin();
    }
    // The events that remain keep their captured order.
    std::erase_if(events, [&](const CapturedEvent& event) { return DeviceOf(event.header) != *chosen; });
    return true;
}

std::optional<CaptureReplay> LoadCaptureReplay(const std::string& path, const std::string& device, std::string& error)
{
    std::optional<CapturedDevice> chosen;
    // An empty device string leaves the choice to KeepPrinterEvents.
    if (!device.empty()) {
        chosen = ParseCapturedDevice(device);
        if (!chosen) {
            error = "--device " + device + ": not a device as BUS.DEV (\"1.3\": bus 1, device 3)";
            return std::nullopt;
        }
    }
    std::vector<link::CapturedEvent> events;
    if (!ReadUsbCapture(path, events, error) || !KeepPrinterEvents(events, chosen, path, error))
        return std::nullopt;
    return CaptureReplay(events);
}

}  // namespace vantrel::emulator
