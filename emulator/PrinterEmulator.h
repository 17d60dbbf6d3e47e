#pragma once
// The printer side of the service protocol, independent of how USB reaches it.
// Both the in-process emulated bus and the umockdev ioctl handler feed it
// transfers. Thread-safe: the umockdev handler calls it from its own thread.
#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "emulator/CaptureReplay.h"
#include "emulator/KernelDriverModel.h"
#include "link/Bytes.h"
#include "link/UsbBus.h"

namespace vantrel::emulator {

struct EmulatorConfig {
    std::string deviceId = "MFG:Vantrel;CMD:MAA,PJL;MDL:Vantrel LX-4200;CLS:PRINTER;DES:Vantrel LX-4200 Laser;";
    std::string serialNumber = "VT4200A0012345";
    std::string ipAddress = "192.168.0.10";
    std::string gateway = "192.168.0.1";
    // System, network configuration, supplies, error log.
    std::array<std::vector<std::string>, 4> reports;
    link::Bytes block;                      // what GhostRead() sends
    uint32_t transferReference = 0;   // answer to an upload header
    // Whole replies replaced by raw IN transfers, keyed by the command text
    // before its line feed (e.g. "GhostRead()"). Each element is one transfer.
    std::map<std::string, std::vector<link::Bytes>> rawReplies;
    // Device ID as the printer sends it over GET_DEVICE_ID: when set, sent
    // as-is (length prefix included); otherwise built from deviceId.
    bool rawDeviceIdSet = false;
    link::Bytes rawDeviceId;
    bool deviceIdLengthLittleEndian = false;  // a printer that gets the prefix byte order wrong
    // The alternate setting that carries the bidirectional interface (0 or 1);
    // selecting a setting other than 0 takes a SET_INTERFACE request.
    uint8_t bidirectionalAltSetting = 0;
};

// Misbehaviour on request. Request indices count bulk transfers (both
// directions) from 0 since the emulator was made or its log last cleared (ClearLog()).
struct EmulatorFaults {
    bool absent = false;        // not on the bus at all
    bool busy = false;          // held by another program: open fails with UsbErrorBusy
    bool accessDenied = false;  // open fails with UsbErrorAccess
    int unplugFrom = -1;        // requests from this index on: the device is gone
    int failAt = -1;            // this request fails with an I/O error
    int zeroByteAt = -1;        // this IN request first completes with zero bytes ...
    int zeroByteRepeats = 1;    // ... this many times (then delivers normally)
    int shortReadAt = -1;       // this IN request delivers only half of what it would
    int timeoutAt = -1;         // this request never completes
    bool deviceIdFails = false; // GET_DEVICE_ID stalls
    std::vector<int> failAtEach;  // each of these requests fails with an I/O error (like failAt)
    bool deviceIdTimesOut = false; // GET_DEVICE_ID never completes
    // With unplugFrom: the kernel's removal of the device lags its failed
    // transfers. From that request on every transfer fails with "no device",
    // but the device is still listed and its driver can still be bound until
    // FinishRemoval() (the real kernel took 26 ms once).
    bool removalLags = false;
    // With removalLags, as the real kernel did it: the departing device's
    // transfers end with I/O errors (not "no device"), and its removal has
    // caught up by the time the claim is released, so that only the release
    // at the end finds it gone.
    bool removalLagsWithIoErrors = false;
    // After an IN transfer of a whole number of 512-byte packets that the host
    // read to the byte, the next IN transfer completes with the zero-length
    // packet that ended it (as the kernel's printer gadget sends one).
    bool zeroLengthPackets = false;
    // Settings the printer answers TRUE to and keeps its old value of
    // (their keys: "SET_Gateway", "SET_IP_Address", "SET_SerialNumber").
    std::vector<std::string> keptSettings;
};

// One transfer as the host asked for it, for tests that check request shapes.
struct RequestRecord {
    enum class Kind { Out, In, DeviceId };
    Kind kind = Kind::In;
    std::size_t length = 0;  // bytes asked for (IN, GET_DEVICE_ID) or offered (OUT)
    long timeoutMs = -1;     // the time-out given with it; -1 where the bus does not pass it on (umockdev)
    int wValue = -1;         // GET_DEVICE_ID setup fields, where the bus passes them on (umockdev)
    int wIndex = -1;
};

enum class TransferOutcome { Done, Failed, Timeout, NoDevice };

struct TransferResult {
    TransferOutcome outcome = TransferOutcome::Done;
    int transferred = 0;
};

class PrinterEmulator {
public:
    PrinterEmulator();
    explicit PrinterEmulator(EmulatorConfig config);

    // --- USB side -------------------------------------------------------
    bool Present() const;
    link::UsbResult OpenResult() const;  // UsbOk, UsbErrorBusy, UsbErrorAccess, UsbErrorNoDevice
    // timeoutMs, wValue, wIndex: as the host gave them, where the bus knows them
    // (-1 otherwise); only recorded, see Requests().
    TransferResult BulkOut(const uint8_t* data, std::size_t length, long timeoutMs = -1);
    TransferResult BulkIn(uint8_t* data, std::size_t length, long timeoutMs = -1);
    // The GET_DEVICE_ID answer: 2-byte big-endian length (including itself), then the text.
    // The device ID as the kernel printer driver keeps it after reading it at
    // bind (without its length; empty when the printer gave none).
    std::string KernelCachedDeviceId() const;
    TransferResult DeviceIdRequest(uint8_t* data, std::size_t length, long timeoutMs = -1, int wValue = -1,
                                   int wIndex = -1);
    // True while an IN transfer has something to deliver (used to poll-wake umockdev).
    bool HasPendingReply() const;

    // --- configuration and observation ----------------------------------
    void SetFaults(const EmulatorFaults& faults);
    EmulatorFaults Faults() const;
    EmulatorConfig Config() const;
    void SetConfig(const EmulatorConfig& config);
    // From now on every request is answered from a recorded run (PlayBack in
    // emulator/CaptureReplay.h sets it up), and only from there.
    void SetReplay(std::shared_ptr<CaptureReplay> replay)
    {
        std::lock_guard lock(mutex_);
        replay_ = std::move(replay);
    }
    void Unplug();   // from now on the device is gone
    void FinishRemoval();
    // The claim is being released: a removal that lags with I/O errors
    // (EmulatorFaults::removalLagsWithIoErrors) has caught up by now.
    void CatchUpRemovalAtRelease();  // a lagging removal (EmulatorFaults::removalLags) ends: the device is gone
    bool Departing() const;  // its transfers fail but its removal lags
    // Back on the bus as a new device, its protocol state fresh (a new
    // generation; the unplug fault is cleared).
    void PlugInAgain();
    uint32_t Generation() const;
    uint8_t BidirectionalAltSetting() const;
    // The host side of the interface: kernel driver, claims and their counts.
    KernelDriverModel& HostDriver() const { return hostDriver_; }

    std::vector<link::Bytes> OutTransfers() const;   // every OUT transfer, in order
    std::vector<std::string> Commands() const; // script commands received, without line feed
    link::Bytes ReceivedBlock() const;               // last block uploaded with GhostWrite
    int RequestCount() const;
    std::vector<RequestRecord> Requests() const;  // every transfer asked for, in order, faults included
    void ClearLog();

    // Builds the IN transfers of a reply; exposed for tests and fuzzers.
    static void AppendTextRecord(std::vector<link::Bytes>& out, uint32_t kind, const std::string& text);
    static void AppendBlock(std::vector<link::Bytes>& out, const link::Bytes& block);

private:
    enum class Expect { Anything, UploadBlock };
    void HandleOut(const link::Bytes& transfer);
    void HandleCommand(const std::string& command);
    std::string HandleFlashCall(const std::string& key, const std::string& value);
    void QueueReply(std::vector<link::Bytes> transfers);
    void QueueFinal(const std::string& text);
    int NextRequestIndex();
    // A device plugged in again starts afresh (under the lock).
    void Reset();
    // How a transfer of a device that is gone or departing ends, if it is.
    std::optional<TransferOutcome> GoneOutcome();
    bool FailsAt(int index) const;

    mutable std::mutex mutex_;
    mutable KernelDriverModel hostDriver_;
    uint32_t generation_ = 1;
    EmulatorConfig config_;
    EmulatorFaults faults_;
    bool unplugged_ = false;
    bool departing_ = false;
    int requests_ = 0;
    int zeroRepeatsLeft_ = -1;
    bool zeroLengthPending_ = false;  // see EmulatorFaults::zeroLengthPackets
    Expect expect_ = Expect::Anything;
    uint32_t expectedBlockLength_ = 0;
    link::Bytes pendingBlock_;
    std::deque<link::Bytes> replies_;
    std::shared_ptr<CaptureReplay> replay_;
    std::vector<link::Bytes> outLog_;
    std::vector<RequestRecord> requestLog_;
    std::vector<std::string> commands_;
    link::Bytes receivedBlock_;
};

// Plausible printer data for the demo and end-to-end tests: realistic reports
// and a 200-byte block.
EmulatorConfig DemoPrinterConfig();

}  // namespace vantrel::emulator
