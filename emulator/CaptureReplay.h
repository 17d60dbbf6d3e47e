#pragma once
// The printer's side of a recorded run (a capture written by --record), to
// play back in its place. Each request the host sent (one bulk OUT transfer:
// a session frame, a script command line, an upload's header or data) is
// answered with the IN transfers the printer sent after it in the capture,
// until the next request. Requests are matched by their bytes, not by their
// place in the run; one recorded several times gets its recordings in turn,
// the last again once all were played. A request the capture does not hold
// gets no answer.
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/Bytes.h"
#include "link/UsbmonFormat.h"

namespace vantrel::emulator {

class PrinterEmulator;

class CaptureReplay {
public:
    // The replay of a capture's events (of the printer's device alone).
    explicit CaptureReplay(const std::vector<link::CapturedEvent>& events);

    // The IN transfers that answer `request`; nothing when the capture holds
    // no such request (the first such is kept, see FirstUnmatched).
    std::optional<std::vector<link::Bytes>> Answer(const link::Bytes& request);
    // The device ID the printer gave in the capture (length prefix included),
    // if it was asked.
    const std::optional<link::Bytes>& DeviceId() const { return deviceId_; }
    // The first request that found no answer, for people ("the script command
    // Flash_Set(...)", "the bytes 1b 77 ..."); empty while every one had one.
    const std::string& FirstUnmatched() const { return firstUnmatched_; }

    // How a request is named for people.
    static std::string Describe(const link::Bytes& request);

private:
    struct Recordings {
        std::vector<std::vector<link::Bytes>> answers;  // one per time the request was recorded
        std::size_t played = 0;
    };
    std::map<std::string, Recordings> requests_;  // by the request's bytes
    std::optional<link::Bytes> deviceId_;
    std::string firstUnmatched_;
};

// The replay of the capture at `path` (emulator/CaptureFile.h), of the
// printer's device or the one `device` names; nothing, with `error` naming
// the file and what is wrong with it, when the capture is unfit.
std::optional<CaptureReplay> LoadCaptureReplay(const std::string& path, const std::string& device,
                                               std::string& error);

// Makes `printer` the recorded one: every request answered from `replay`
// alone, and the device ID the capture's where it holds one.
void PlayBack(PrinterEmulator& printer, std::shared_ptr<CaptureReplay> replay);

}  // namespace vantrel::emulator
