#pragma once
// A recording of every USB transfer a program makes: one more observer at the
// bus's door (UsbBus::SetRecording), beside the trace. It writes the capture
// usbmon would give of the same run (link/UsbmonFormat.h), a pcap file that
// packet analysers open: each transfer's submission and completion, with its
// endpoint, bus and device number, status, lengths, time stamps and data.
// Each packet is flushed as it happens, so the capture of a run that crashed
// or was cut off still opens. Recording changes no byte on the wire.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "link/UsbBus.h"
#include "link/UsbmonFormat.h"

namespace vantrel::link {

class UsbCapture {
public:
    // Creates (or empties) `path` and writes the file header; null when that
    // fails, with `error` saying so ("cannot record to FILE: Permission denied").
    static std::shared_ptr<UsbCapture> Create(const std::string& path, std::string& error);
    ~UsbCapture();
    UsbCapture(const UsbCapture&) = delete;
    UsbCapture& operator=(const UsbCapture&) = delete;

    enum class Transfer : uint8_t {
        DeviceId,  // the printer-class GET_DEVICE_ID control request
        BulkOut,
        BulkIn,
    };
    // A transfer handed to the bus: `length` bytes asked, `out` the data of
    // an OUT transfer. Returns the number its completion carries.
    uint64_t Submitted(Transfer transfer, const PrinterInterfaceInfo& where, const uint8_t* out, int length);
    // The transfer ended: its result, and `in` the data an IN transfer brought.
    void Completed(uint64_t id, Transfer transfer, const PrinterInterfaceInfo& where, UsbResult result,
                   const uint8_t* in, int transferred);

    const std::string& Path() const { return path_; }
    // Why the capture stopped short ("No space left on device"); empty while
    // every packet was written.
    std::string Failure() const;
    // For people, once the run is over: "the recording FILE stopped short:
    // No space left on device"; empty while every packet was written.
    std::string StoppedShort() const;

private:
    UsbCapture(std::string path, std::FILE* file) : path_(std::move(path)), file_(file) {}
    // Writes one event, `header.capturedLength` bytes of `data` after it.
    void Write(usbmon::Header header, const uint8_t* data);

    const std::string path_;
    mutable std::mutex mutex_;
    std::FILE* file_;
    uint64_t nextId_ = 1;
    std::string failure_;
};

// Records each transfer made through a port while it lives: the submission
// at construction, the completion with Done(). Without a capture it does
// nothing.
class RecordedTransfer {
public:
    RecordedTransfer(UsbCapture* capture, UsbCapture::Transfer transfer, const PrinterInterfaceInfo& where,
                     const uint8_t* out, int length)
        : capture_(capture), transfer_(transfer), where_(where),
          id_(capture ? capture->Submitted(transfer, where, out, length) : 0)
    {
    }
    void Done(UsbResult result, const uint8_t* in, int transferred) const
    {
        if (capture_)
            capture_->Completed(id_, transfer_, where_, result, in, transferred);
    }

private:
    UsbCapture* capture_;
    UsbCapture::Transfer transfer_;
    const PrinterInterfaceInfo& where_;
    uint64_t id_;
};

}  // namespace vantrel::link
