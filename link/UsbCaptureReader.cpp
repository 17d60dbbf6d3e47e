/*
 * Reads a pcap file of usbmon events into memory and refuses it at the first fault, with a message
 * that names the file. ReadUsbCapture clears the error and runs a one-off Reading. Reading checks
 * the 24-byte file header, then loops over records, each a 16-byte record header, a 64-byte usbmon
 * header and its data. Every event passes Check, which pairs IN completions with their submissions
 * by id, before it joins the list. On a failure the list keeps the events read so far.
 */
#include "link/UsbCaptureReader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

namespace vantrel::link {

namespace {
namespace mon = usbmon;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

class Reading {
public:
    Reading(const std::string& path, std::string& error) : path_(path), error_(error) {}

    // Sets the error to "path: what" and returns false, so each refusal is a single return
    // statement.
    bool Fail(const std::string& what)
    {
        error_ = path_ + ": " + what;
        return false;
    }

    bool Run(std::vector<CapturedEvent>& events)
    {
        events.clear();
        std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path_.c_str(), "rb"));
        if (!file)
            return Fail(std::strerror(errno));
        mon::PcapFileHeader header;
        const std::size_t got = std::fread(&header, 1, sizeof header, file.get());
        // Zero bytes means an empty file; a read of 1 to 23 bytes means a file cut off in its
        // header.
        if (got == 0)
            return Fail("empty, not a capture");
        if (got < sizeof header)
            return Fail("cut off in the file header (" + std::to_string(got) + " of 24 bytes)");
        // Swapped magic numbers are told apart from foreign files: their fields would need byte
        // swapping, which this reader does not do.
        if (header.magic == mon::PcapMagicSwapped || header.magic == mon::PcapMagicNanoSwapped)
            return Fail("a capture in the other byte order, made on another kind of machine");
        if (header.magic != mon::PcapMagic && header.magic != mon::PcapMagicNano)
            return Fail("not a pcap capture");
        if (header.linkType != mon::LinkTypeUsbLinuxMmapped)
            return Fail("link type " + std::to_string(header.linkType) +
                        ", not USB as usbmon gives it (link type 220, LINKTYPE_USB_LINUX_MMAPPED)");
        for (std::size_t number = 1;; ++number) {
            mon::PcapRecordHeader record;
            const std::size_t head = std::fread(&record, 1, sizeof record, file.get());
            // End of file exactly at a record boundary ends the capture with success.
            if (head == 0)
                return true;
            const std::string packet = "packet " + std::to_string(number);
            if (head < sizeof record)
                return Fail("cut off in the middle of " + packet);
            if (record.capturedLength < sizeof(mon::Header))
                return Fail(packet + " is shorter than a usbmon header (" + std::to_string(record.capturedLength) +
                            " bytes)");
            // For example, a record of 70 captured bytes leaves 6 bytes of data after the 64-byte
            // usbmon header; the check above keeps this subtraction from wrapping.
            const uint32_t dataLength = record.capturedLength - sizeof(mon::Header);
            if (dataLength > MaxCapturedData)
                return Fail(packet + " carries " + std::to_string(dataLength) + " bytes, more than " +
                            std::to_string(MaxCapturedData));
            CapturedEvent event;
            if (std::fread(&event.header, 1, sizeof event.header, file.get()) < sizeof event.header)
                return Fail("cut off in the middle of " + packet);
            // The pcap record and the usbmon header each state the data length, and both must
            // agree.
            if (event.header.capturedLength != dataLength)
                return Fail(packet + " says it carries " + std::to_string(event.header.capturedLength) +
                            " bytes but holds " + std::to_string(dataLength));
            event.data.resize(dataLength);
            if (std::fread(event.data.data(), 1, dataLength, file.get()) < dataLength)
                return Fail("cut off in the middle of " + packet);
            if (!Check(event, packet))
                return false;
            events.push_back(std::move(event));
        }
    }

private:
    // A completion brings no more than its submission asked for.
    bool Check(const CapturedEvent& event, const std::string& packet)
    {
        const mon::Header& h = event.header;
        if (h.type == mon::Submission) {
            // A repeated id replaces the length asked earlier.
            asked_[h.id] = h.length;
            return true;
        }
        // Submission errors, OUT completions and any other event type pass unchecked.
        if (h.type != mon::Completion || !(h.endpoint & mon::EndpointIn))
            return true;
        auto submitted = asked_.find(h.id);
        if (submitted == asked_.end())
            return true;  // its submission fell before the capture began
        // Both the reported length and the data actually carried must fit what was asked: a
        // submission asking 64 bytes lets a completion carry 0 to 64.
        if (h.length > submitted->second || event.data.size() > submitted->second)
            return Fail(packet + ": a reply of " + std::to_string(h.length) + " bytes to a transfer that asked for " +
                        std::to_string(submitted->second));
        // Each submission is matched once; a second completion with the same id finds no entry and
        // passes.
        asked_.erase(submitted);
        return true;
    }

    const std::string& path_;
    std::string& error_;
    std::map<uint64_t, uint32_t> asked_;  // IN transfers under way: the length each asked for
};
}  // namespace

bool ReadUsbCapture(const std::string& path, std::vector<CapturedEvent>& events, std::string& error)
{
    // Cleared first, so a successful read leaves the error empty.
    error.clear();
    return Reading(path, error).Run(events);
}

}  // namespace vantrel::link
