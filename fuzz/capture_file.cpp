// Arbitrary bytes as a capture file to replay. Reading it must never crash or
// allocate beyond what the file holds; whatever it reads, the replay built
// from it answers any request without running past its recordings.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "emulator/CaptureFile.h"
#include "emulator/CaptureReplay.h"

using vantrel::emulator::CaptureReplay;
using vantrel::emulator::KeepPrinterEvents;
using vantrel::emulator::MaxCapturedData;
using vantrel::emulator::ReadUsbCapture;
using vantrel::link::Bytes;
using vantrel::link::CapturedEvent;
namespace mon = vantrel::link::usbmon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!file)
        return 0;
    std::vector<CapturedEvent> events;
    std::string error;
    if (!ReadUsbCapture(file, "input", events, error)) {
        if (error.rfind("input: ", 0) != 0)  // every refusal names the file
            std::abort();
        return 0;
    }
    std::size_t held = 0;
    for (const CapturedEvent& event : events) {
        if (event.data.size() != event.header.capturedLength || event.data.size() > MaxCapturedData)
            std::abort();
        held += sizeof event.header + event.data.size();
    }
    if (held > size)
        std::abort();
    if (!KeepPrinterEvents(events, std::nullopt, "input", error))
        return 0;
    CaptureReplay replay(events);
    for (const CapturedEvent& event : events) {
        const auto& h = event.header;
        if (h.transferType == mon::TransferBulk && h.type == mon::Submission && !(h.endpoint & mon::EndpointIn)) {
            if (!replay.Answer(event.data))  // a request the capture holds is answered
                std::abort();
        }
    }
    (void)replay.Answer(Bytes{0x00});
    return 0;
}
