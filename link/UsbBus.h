#pragma once
// The one narrow door to USB. Behind it stand libusb (LibusbBus: real
// printers, umockdev's and the kernel gadget's), Windows' own printer driver
// (WindowsPrinterBus) and the in-process emulated bus of the fast tests.
//
// Who owns what: the application owns the bus; the transport and the device
// library borrow it. A port returned by Open belongs to the caller; destroying
// it ends the request. Within a UsbActionScope the bus keeps each interface it
// claimed until the scope ends, so that the requests of one user action cost
// one claim (and at most one kernel-driver detach and re-attach) in all.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "link/ActionControl.h"

namespace vantrel::link {

// Result codes share libusb's numbering so every implementation reports alike.
enum UsbResult : int {
    UsbOk = 0,
    UsbErrorIo = -1,
    UsbErrorInvalidParam = -2,
    UsbErrorAccess = -3,
    UsbErrorNoDevice = -4,
    UsbErrorNotFound = -5,
    UsbErrorBusy = -6,
    UsbErrorTimeout = -7,
    UsbErrorOverflow = -8,
    UsbErrorPipe = -9,
    UsbErrorInterrupted = -10,
    UsbErrorNoMem = -11,
    UsbErrorNotSupported = -12,
    UsbErrorOther = -99,
};

// Text of a result for people ("operation timed out").
const char* UsbResultName(UsbResult result);
// The libusb name of a result ("LIBUSB_ERROR_TIMEOUT"), for traces.
const char* UsbResultCode(UsbResult result);

// Where a printer interface stands beside the rest of the host.
enum class InterfaceSharing : uint8_t {
    Local,     // attached to this machine
    Remote,    // imported from another machine over USB/IP (a vhci_hcd bus): served like a local one
    Exported,  // served to another machine over USB/IP (bound to usbip-host): never claimed
};

// The printer-class interfaces the protocol may use: class 7, any protocol
// but IPP over USB (subclass 1, protocol 4), which belongs to the IPP-over-USB
// daemon and speaks another protocol.
bool IsProtocolPrinterInterface(uint8_t interfaceClass, uint8_t subclass, uint8_t protocol);

// Why a claim was refused, for people.
inline constexpr const char* ExportedText = "the printer is exported over USB/IP to another machine";
inline constexpr const char* PrintingJobText = "the printer is printing a job (the kernel printer driver has it open)";
// PrintingJobText, with who holds the driver's device file where that is
// known: "...; /dev/usb/lp0 is held by cat (process 42)".
std::string PrintingJobRefusal(const std::string& deviceFile, const std::vector<std::string>& holders);

// A printer-class interface (class 7) present on the bus.
struct PrinterInterfaceInfo {
    std::string path;          // stable, human-readable: "usb:<bus>-<ports>:<config>.<interface>"
    uint8_t configIndex = 0;   // wValue of GET_DEVICE_ID
    uint8_t interfaceNumber = 0;
    uint8_t altSetting = 0;    // the bidirectional one when the printer offers several
    // Changes when a device is plugged in again at the same path (libusb: its
    // bus address), so that a claim on the old device is never reused.
    uint32_t deviceGeneration = 0;
    InterfaceSharing sharing = InterfaceSharing::Local;
    // Where the interface sits, as a capture of its transfers names it: the
    // bus number and device address (0 where the bus cannot tell) and the
    // bulk endpoints' addresses.
    uint16_t busNumber = 0;
    uint8_t deviceAddress = 0;
    uint8_t bulkOutEndpoint = 0x01;
    uint8_t bulkInEndpoint = 0x81;
};

// An opened, claimed printer interface.
class UsbPrinterPort {
public:
    virtual ~UsbPrinterPort() = default;
    // One bulk OUT transfer of exactly `length` bytes (0 allowed). A transfer
    // still waiting when `cancel` is set ends with UsbErrorInterrupted; the
    // time-out stays exact otherwise.
    virtual UsbResult BulkOut(const uint8_t* data, int length, int& transferred, unsigned timeoutMs,
                              const CancelToken* cancel = nullptr) = 0;
    // One bulk IN transfer of up to `length` bytes; `cancel` as above.
    virtual UsbResult BulkIn(uint8_t* data, int length, int& transferred, unsigned timeoutMs,
                             const CancelToken* cancel = nullptr) = 0;
    // Printer-class GET_DEVICE_ID (bmRequestType 0xA1, bRequest 0,
    // wValue config index, wIndex interface << 8 | alternate setting).
    virtual UsbResult GetDeviceId(uint8_t* data, int length, int& transferred, unsigned timeoutMs) = 0;
    // Gives the claim back (and the interface to the kernel driver the claim
    // took it from) and returns how that went; destroying the port does it
    // when nobody did.
    virtual UsbResult Release() { return UsbOk; }
};

// Receives one line per USB operation while tracing is on.
using UsbTraceSink = std::function<void(const std::string& line)>;

class UsbCapture;

// Tells a watcher when the printers on a bus may have changed. WaitForChange
// and Interrupt may run on different threads; nothing else is shared.
class BusChangeSource {
public:
    virtual ~BusChangeSource() = default;
    // Returns once the bus's devices may have changed since the last return
    // (it may return without a change), or at once after Interrupt().
    virtual void WaitForChange() = 0;
    // Ends the running WaitForChange, and every later one, at once.
    virtual void Interrupt() = 0;
};

// A source for a bus that cannot tell: WaitForChange returns every `period`.
std::unique_ptr<BusChangeSource> PollEvery(std::chrono::milliseconds period);
inline constexpr std::chrono::milliseconds DevicePollPeriod{1000};

class UsbBus {
public:
    virtual ~UsbBus();

    // Printer-class interfaces present now, in a stable enumeration order;
    // with a printer chosen, only the chosen one.
    UsbResult ListPrinterInterfaces(std::vector<PrinterInterfaceInfo>& out);
    // Every printer-class interface present, whatever the choice.
    UsbResult ListEveryPrinterInterface(std::vector<PrinterInterfaceInfo>& out);
    // The search of one request: what ListPrinterInterfaces finds, in a list
    // the bus keeps, valid until the next search through this bus. Within an
    // action the last search's answer is given again (traced as "list-kept")
    // while the bus has announced no arrival or departure since, no open found
    // a device gone and no transfer failed: a new search could not differ.
    UsbResult SearchForRequest(std::span<const PrinterInterfaceInfo>& found);
    // Opens and claims one interface; UsbErrorBusy / UsbErrorAccess / ... on
    // failure (UsbErrorNotFound for one that is not the chosen printer).
    // Inside an action an interface claimed earlier in the same action (same
    // device) is served again without touching the bus.
    UsbResult Open(const PrinterInterfaceInfo& which, std::unique_ptr<UsbPrinterPort>& port);
    // Why the last Open that answered UsbErrorBusy was refused, for people
    // ("the printer is printing a job (...)"); empty when the bus cannot tell.
    const std::string& Refusal() const { return refusal_; }
    // Whether an Open would be granted now, found out without taking the
    // interface from anybody (no driver moved): UsbOk, UsbErrorBusy (with
    // Refusal()), UsbErrorAccess, ...
    UsbResult Check(const PrinterInterfaceInfo& which);

    // The IEEE 1284 device ID as the kernel's printer driver keeps it for a
    // bound interface, read without claiming or detaching anything. UsbOk
    // with the text (without the 2-byte length); UsbErrorNotFound where no
    // driver is bound (then the interface must be asked over USB);
    // UsbErrorNotSupported where the bound driver keeps none that is text
    // (asking over USB would take the interface from it).
    UsbResult KernelDeviceId(const PrinterInterfaceInfo& which, std::string& id);

    // The printer choice, a filter on the search: with a path ("usb:1-2:1.0",
    // as the bus lists it) every search sees that interface only; without
    // one (the default), every interface.
    void ChoosePrinter(std::optional<std::string> path)
    {
        chosen_ = std::move(path);
        searchKept_ = false;
    }
    const std::optional<std::string>& ChosenPrinter() const { return chosen_; }

    // Tracing: an empty sink turns it off (the default).
    void SetTrace(UsbTraceSink sink);
    // Recording: every transfer of the ports opened from now on goes into
    // `capture` as well (null: none, the default).
    void SetRecording(std::shared_ptr<UsbCapture> capture) { recording_ = std::move(capture); }
    bool InAction() const { return actionDepth_ > 0; }
    // What tells a watcher that printers came or went: the bus's own
    // notifications where it has them (libusb's hotplug, the emulated bus's
    // plug and unplug), by default a look once a DevicePollPeriod.
    virtual std::unique_ptr<BusChangeSource> WatchChanges() { return PollEvery(DevicePollPeriod); }
    // How many arrivals and departures the bus has announced so far, as its
    // own notifications count them; none where it has none (then no search
    // is kept). Any thread may ask, at no cost beyond an atomic read.
    virtual std::optional<uint64_t> ChangeCount() const { return std::nullopt; }
    // Gives back every claim the running action holds (the outermost action
    // only; nested ones keep them) and returns UsbErrorNoDevice when a release
    // found the device gone, else UsbOk. A device whose removal lagged the
    // failed transfers is known gone only here.
    UsbResult ReleaseHeldClaims();
    // The running action's cancel token, unless a CancelPause holds it back.
    const CancelToken* ActiveCancel() const { return cancelPaused_ ? nullptr : cancel_; }
    bool CancelRequested() const { return ActiveCancel() && ActiveCancel()->Cancelled(); }

    // While it lives, requests of a cancelled action run again (to close the
    // printer's session after a Cancel).
    class CancelPause {
    public:
        explicit CancelPause(UsbBus& bus) : bus_(bus), was_(bus.cancelPaused_) { bus_.cancelPaused_ = true; }
        ~CancelPause() { bus_.cancelPaused_ = was_; }
        CancelPause(const CancelPause&) = delete;
        CancelPause& operator=(const CancelPause&) = delete;

    private:
        UsbBus& bus_;
        bool was_;
    };

protected:
    virtual UsbResult EnumeratePrinterInterfaces(std::vector<PrinterInterfaceInfo>& out) = 0;
    // Opens the device and claims the interface (detaching a kernel driver
    // where one is bound and selecting the alternate setting). Destroying the
    // port releases the claim and gives the interface back to its driver.
    // A claim the host's other users forbid (a job on the kernel driver's
    // device file) answers UsbErrorBusy after Refuse(why).
    virtual UsbResult Claim(const PrinterInterfaceInfo& which, std::unique_ptr<UsbPrinterPort>& port) = 0;
    virtual UsbResult ReadKernelDeviceId(const PrinterInterfaceInfo&, std::string&) { return UsbErrorNotFound; }
    // Check() of a bus that knows of no kernel driver: a claim released at once.
    virtual UsbResult Peek(const PrinterInterfaceInfo& which);
    void Refuse(std::string why) { refusal_ = std::move(why); }
    // For a bus that passes its requests on to `inner`: the inner bus's
    // answers, its refusals with them.
    UsbResult ForwardOpen(UsbBus& inner, const PrinterInterfaceInfo& which, std::unique_ptr<UsbPrinterPort>& port);
    UsbResult ForwardCheck(UsbBus& inner, const PrinterInterfaceInfo& which);

private:
    friend class UsbActionScope;
    friend class RequestPort;
    struct Claimed;  // a claim, shared by the requests of an action
    std::shared_ptr<Claimed> ClaimShared(const PrinterInterfaceInfo& which, UsbResult& result);
    void EndAction();
    void ForgetSearch() { searchKept_ = false; }

    int actionDepth_ = 0;
    const CancelToken* cancel_ = nullptr;
    bool cancelPaused_ = false;
    std::map<std::string, std::shared_ptr<Claimed>> held_;
    std::vector<PrinterInterfaceInfo> search_;  // the last request's search
    bool searchKept_ = false;                   // it may be given again, while
    uint64_t searchChanges_ = 0;                // the bus counts this many changes
    std::shared_ptr<const UsbTraceSink> trace_;  // null when off
    std::shared_ptr<UsbCapture> recording_;      // null when off
    std::optional<std::string> chosen_;
    std::string refusal_;
};

// One user action on the printer (the start-up probe, a read, a send): while
// it lives, claims made through `bus` are kept; when the outermost scope ends,
// they are released and the kernel driver gets the interface back. Scopes
// nest. `cancel`, when given, stops the action's requests once it is set.
class UsbActionScope {
public:
    explicit UsbActionScope(UsbBus& bus, const CancelToken* cancel = nullptr) : bus_(bus), outerCancel_(bus.cancel_)
    {
        ++bus_.actionDepth_;
        if (cancel)
            bus_.cancel_ = cancel;
    }
    ~UsbActionScope()
    {
        bus_.cancel_ = outerCancel_;
        bus_.EndAction();
    }
    UsbActionScope(const UsbActionScope&) = delete;
    UsbActionScope& operator=(const UsbActionScope&) = delete;

private:
    UsbBus& bus_;
    const CancelToken* outerCancel_;
};

}  // namespace vantrel::link
