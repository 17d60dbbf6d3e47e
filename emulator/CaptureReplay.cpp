/*
 * Builds the replay's lookup table from a capture in one pass, answers requests from it, and
 * describes the requests it cannot answer; PlayBack hands the result to an emulator. The
 * constructor pairs each bulk OUT submission with the IN completions that follow it, and notes the
 * device ID from successful GET_DEVICE_ID replies. Answer then looks requests up by their bytes.
 */
#include "emulator/CaptureReplay.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "emulator/PrinterEmulator.h"

namespace vantrel::emulator {

using link::Bytes;
namespace mon = link::usbmon;

CaptureReplay::CaptureReplay(const std::vector<link::CapturedEvent>& events)
{
    // Points into the latest request's recordings. std::map nodes stay put when other entries are
    // added, and the pointer is reset at each OUT submission. IN data that comes before the first
    // OUT submission has nowhere to go and is dropped.
    std::vector<Bytes>* answer = nullptr;  // the IN transfers after the latest request
    std::set<uint64_t> deviceIdRequests;  // under way
    for (const link::CapturedEvent& event : events) {
        const mon::Header& h = event.header;
        if (h.transferType == mon::TransferControl) {
            // The printer-class GET_DEVICE_ID request, not the others a
            // capture of the bus holds (descriptors, configuration).
            if (mon::IsDeviceIdSubmission(h))
                deviceIdRequests.insert(h.id);
            else if (h.type == mon::Completion && deviceIdRequests.erase(h.id) && h.status == 0)
                deviceId_ = event.data;
            continue;
        }
        if (h.transferType != mon::TransferBulk)
            continue;
        const bool in = h.endpoint & mon::EndpointIn;
        if (!in && h.type == mon::Submission) {
            auto& recordings = requests_[std::string(event.data.begin(), event.data.end())].answers;
            recordings.emplace_back();
            answer = &recordings.back();
        } else if (in && h.type == mon::Completion && !event.data.empty() && answer) {
            // A read that failed or timed out empty-handed brought nothing;
            // one that timed out after some data brought those.
            answer->push_back(event.data);
        }
    }
}

std::optional<std::vector<Bytes>> CaptureReplay::Answer(const Bytes& request)
{
    auto found = requests_.find(std::string(request.begin(), request.end()));
    if (found == requests_.end()) {
        if (firstUnmatched_.empty())
            firstUnmatched_ = Describe(request);
        return std::nullopt;
    }
    Recordings& recordings = found->second;
    // The last recording repeats once all have been used: with 3 recordings the calls get 0, 1, 2,
    // 2, 2. answers is never empty, since each map entry is created together with its first
    // recording.
    const std::size_t turn = std::min(recordings.played, recordings.answers.size() - 1);
    ++recordings.played;
    return recordings.answers[turn];
}

std::string CaptureReplay::Describe(const Bytes& request)
{
    // Printable ASCII ending in one newline reads as a script command. Anything else is shown as
    // at most 32 bytes of hex, so a 40-byte request ends in "... (40 bytes)".
    const bool line = !request.empty() && request.back() == '\n' &&
                      std::all_of(request.begin(), request.end() - 1, [](uint8_t c) { return c >= 0x20 && c < 0x7F; });
    if (line)
        return "the script command " + std::string(request.begin(), request.end() - 1);
    const std::size_t shown = std::min<std::size_t>(request.size(), 32);
    std::string text = "the bytes";
    if (shown)
        text += " " + link::Hex(request.data(), shown, " ");
    if (shown < request.size())
        text += " ... (" + std::to_string(request.size()) + " bytes)";
    return text;
}

void PlayBack(PrinterEmulator& printer, std::shared_ptr<CaptureReplay> replay)
{
    EmulatorConfig config = printer.Config();
    // The stored ID carries a 2-byte length prefix, which the text form skips. An ID shorter than
    // 2 bytes leaves the config's ID as it was.
    if (replay->DeviceId() && replay->DeviceId()->size() >= 2) {
        config.rawDeviceIdSet = true;
        config.rawDeviceId = *replay->DeviceId();
        config.deviceId.assign(config.rawDeviceId.begin() + 2, config.rawDeviceId.end());
    }
    printer.SetConfig(config);
    printer.SetReplay(std::move(replay));
}

}  // namespace vantrel::emulator
