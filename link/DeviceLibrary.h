#pragma once
// Stands in for the maker's device library: at start it checks that the USB
// library is there, probes the printer once for its IEEE 1284 device
// identification, and at exit lets go of the bus. The application owns the
// bus; the library borrows it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "link/ActionOutcome.h"
#include "link/Diagnostics.h"
#include "link/LinkTimeouts.h"
#include "link/UsbBus.h"

namespace vantrel::link {

class MessageSink;

inline constexpr const char* LibraryLoadFailedText = "Initialize failed-orbalink.dll";
inline constexpr const char* PrinterNotRespondingText = "Printer not responding!";
inline constexpr std::size_t DeviceIdBufferSize = 256;
inline constexpr const char* ProbeStep = "Opening the printer";

// The IEEE 1284 device ID of the interface `which`, without its length
// prefix, at most 255 characters: the kernel printer driver's copy where it
// keeps one (nothing is detached, no job is cut), else asked over USB after a
// claim, its request bounded by `controlMs`. Returns how the claim went
// (UsbOk with the text, which may be empty where the printer gave none).
UsbResult ReadDeviceId(UsbBus& bus, const PrinterInterfaceInfo& which, unsigned controlMs, std::string& deviceId);

class DeviceLibrary {
public:
    // `bus` may be null (the USB library could not be initialised): the load
    // then fails.
    DeviceLibrary(UsbBus* bus, MessageSink& messages, Diagnostics diagnostics = Diagnostics::Standard());

    bool Initialise();
    // One action of its own: the first printer interface that answers gives
    // its device ID (see DeviceOpen); a claim it needed is released at once.
    int32_t ProbePrinter();  // 0 when the printer answered, -1 when not
    // The same probe; its outcome names why no printer answered.
    ActionOutcome Probe();
    void Shutdown();

    bool IsLoaded() const { return loaded_; }
    // The identification text the last probe read; empty when it read none.
    const std::string& DeviceId() const { return deviceId_; }
    // The interface that answered the last probe; none when none answered.
    const std::optional<PrinterInterfaceInfo>& ProbedPrinter() const { return probed_; }
    LinkTimeouts timeouts;  // controlMs bounds the device ID request

private:
    // DeviceOpen: the first printer interface that answers gives its device
    // ID: from the kernel printer driver's copy where it has one, else asked
    // over USB (GetDeviceIoControl) after a claim. False with the cause when
    // none answers.
    bool DeviceOpen(std::string& deviceId, FailureCause& cause);
    UsbBus* bus_;
    MessageSink& messages_;
    std::string deviceId_;
    std::optional<PrinterInterfaceInfo> probed_;
    Diagnostics diagnostics_;
    bool loaded_ = false;
};

}  // namespace vantrel::link
