/*
 * Puts PrinterEmulator objects on a simulated USB bus behind the link's UsbBus interface. The bus
 * keeps the attached printers in a list, and each printer's index gives its path and address. Find
 * resolves an interface back to its printer, checking the device generation and the emulator's
 * open result. Claim moves the emulated kernel driver aside and hands out an EmulatedPort, which
 * forwards transfers to the printer until the printer's generation changes. Every plug, unplug,
 * attach and detach, and each port's first "no device", raises one shared change counter that
 * EmulatedChangeSource watchers wait on.
 */
#include "emulator/EmulatedUsbBus.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace vantrel::emulator {

using link::CancelToken;
using link::PrinterInterfaceInfo;
using link::UsbErrorIo;
using link::UsbErrorNoDevice;
using link::UsbErrorNotFound;
using link::UsbErrorOther;
using link::UsbErrorTimeout;
using link::UsbOk;
using link::UsbPrinterPort;
using link::UsbResult;

namespace {
UsbResult ToUsbResult(TransferOutcome outcome)
{
    switch (outcome) {
    case TransferOutcome::Done: return UsbOk;
    case TransferOutcome::Failed: return UsbErrorIo;
    case TransferOutcome::Timeout: return UsbErrorTimeout;
    case TransferOutcome::NoDevice: return UsbErrorNoDevice;
    }
    // Reached only for a value outside the four cases.
    return UsbErrorOther;
}

// One claim of one printer. It keeps the generation seen at claim time and shares the bus's count
// of open ports, raising that count when constructed and lowering it when destroyed.
class EmulatedPort final : public UsbPrinterPort {
public:
    // `announceGone` tells the bus's watchers once a request found the device
    // gone, as the kernel announces a removal.
    EmulatedPort(PrinterEmulator& printer, std::shared_ptr<int> openPorts, std::chrono::microseconds delay,
                 bool detached, std::function<void()> announceGone)
        : printer_(printer), generation_(printer.Generation()), openPorts_(std::move(openPorts)), delay_(delay),
          detached_(detached), announceGone_(std::move(announceGone))
    {
        ++*openPorts_;
    }
    ~EmulatedPort() override
    {
        // Releasing here too means a port dropped without Release still gives the driver back; a
        // second call just repeats the first result.
        Release();
        --*openPorts_;
    }

    // As the link does it over libusb: the kernel driver is bound again only
    // when this claim detached it, and not once a request said the device is
    // gone. A device that went away answers the release with "no device".
    UsbResult Release() override
    {
        if (released_)
            return releaseResult_;
        released_ = true;
        // Called before the generation and presence are read, so the check below sees its effect.
        printer_.CatchUpRemovalAtRelease();
        if (printer_.Generation() != generation_ || !printer_.Present()) {
            releaseResult_ = UsbErrorNoDevice;
            return releaseResult_;
        }
        // The driver's release is tried first. Reattach follows only after that release succeeded,
        // and only when this claim detached the driver and no request found the device gone; its
        // result becomes the release's result.
        if (!printer_.HostDriver().Release())
            releaseResult_ = UsbErrorNotFound;
        else if (detached_ && !gone_)
            releaseResult_ = printer_.HostDriver().Reattach();
        return releaseResult_;
    }

    // The clock is simulated: nothing waits, so nothing is left to cancel.
    UsbResult BulkOut(const uint8_t* data, int length, int& transferred, unsigned timeoutMs,
                      const CancelToken*) override
    {
        // The configured delay applies to bulk transfers only and comes before the stale check;
        // GetDeviceId runs without it.
        Wait();
        if (Stale(transferred))
            return Noted(UsbErrorNoDevice);
        TransferResult result = printer_.BulkOut(data, static_cast<std::size_t>(length), timeoutMs);
        transferred = result.transferred;
        return Noted(ToUsbResult(result.outcome));
    }
    UsbResult BulkIn(uint8_t* data, int length, int& transferred, unsigned timeoutMs, const CancelToken*) override
    {
        Wait();
        if (Stale(transferred))
            return Noted(UsbErrorNoDevice);
        TransferResult result = printer_.BulkIn(data, static_cast<std::size_t>(length), timeoutMs);
        transferred = result.transferred;
        return Noted(ToUsbResult(result.outcome));
    }
    UsbResult GetDeviceId(uint8_t* data, int length, int& transferred, unsigned timeoutMs) override
    {
        if (Stale(transferred))
            return Noted(UsbErrorNoDevice);
        // Counted once the handle is known to be current, whether or not the request then
        // succeeds.
        printer_.HostDriver().CountControlRequest();
        TransferResult result = printer_.DeviceIdRequest(data, static_cast<std::size_t>(length), timeoutMs);
        transferred = result.transferred;
        return Noted(ToUsbResult(result.outcome));
    }

private:
    // A handle on a device that was unplugged stays dead, as with libusb,
    // even when the printer is plugged in again: that is a new device.
    bool Stale(int& transferred) const
    {
        transferred = 0;
        return printer_.Generation() != generation_;
    }

    UsbResult Noted(UsbResult result)
    {
        // Only the first NoDevice on this port announces a change. std::exchange sets gone_ and
        // yields its old value, so later ones stay silent, and gone_ also keeps Release from
        // reattaching.
        if (result == UsbErrorNoDevice && !std::exchange(gone_, true))
            announceGone_();
        return result;
    }

    void Wait() const
    {
        if (delay_.count() > 0)
            std::this_thread::sleep_for(delay_);
    }

    PrinterEmulator& printer_;
    uint32_t generation_;
    std::shared_ptr<int> openPorts_;
    std::chrono::microseconds delay_;
    bool detached_;
    std::function<void()> announceGone_;
    bool gone_ = false;
    bool released_ = false;
    UsbResult releaseResult_ = UsbOk;
};

// The path comes from the list index, so index 0 gives "usb:1-1:1.0". It belongs to the slot: an
// unplugged printer keeps its path, and DetachAll empties every slot.
std::string PathOf(std::size_t index)
{
    return "usb:1-" + std::to_string(index + 1) + ":1.0";
}
}  // namespace

// How many changes the bus has seen, and the watchers' wake-up.
struct EmulatedUsbBus::Changes {
    std::mutex mutex;
    std::condition_variable wake;
    unsigned count = 0;
    // Raised together with count under the mutex, and read by ChangeCount without taking the lock.
    std::atomic<uint64_t> announced{0};  // the same count, for a look without the lock
};

namespace {
void Announce(EmulatedUsbBus::Changes& changes)
{
    {
        std::lock_guard lock(changes.mutex);
        ++changes.count;
        ++changes.announced;
    }
    // Notified after the lock is released, so woken watchers can take it at once.
    changes.wake.notify_all();
}
}  // namespace

namespace {
class EmulatedChangeSource final : public link::BusChangeSource {
public:
    explicit EmulatedChangeSource(std::shared_ptr<EmulatedUsbBus::Changes> changes) : changes_(std::move(changes))
    {
        std::lock_guard lock(changes_->mutex);
        // Starts from the count at creation, so only later changes end a wait; several changes
        // between two waits end just one.
        seen_ = changes_->count;
    }
    void WaitForChange() override
    {
        std::unique_lock lock(changes_->mutex);
        // An interrupt is never cleared: once Interrupt has run, every later WaitForChange returns
        // at once.
        changes_->wake.wait(lock, [this] { return interrupted_ || changes_->count != seen_; });
        seen_ = changes_->count;
    }
    void Interrupt() override
    {
        {
            std::lock_guard lock(changes_->mutex);
            interrupted_ = true;
        }
        changes_->wake.notify_all();
    }

private:
    std::shared_ptr<EmulatedUsbBus::Changes> changes_;
    unsigned seen_ = 0;
    bool interrupted_ = false;  // under changes_->mutex
};
}  // namespace

EmulatedUsbBus::EmulatedUsbBus() : changes_(std::make_shared<Changes>()) {}

EmulatedUsbBus::~EmulatedUsbBus() = default;

void EmulatedUsbBus::Changed()
{
    Announce(*changes_);
}

std::unique_ptr<link::BusChangeSource> EmulatedUsbBus::WatchChanges()
{
    return std::make_unique<EmulatedChangeSource>(changes_);
}

std::optional<uint64_t> EmulatedUsbBus::ChangeCount() const
{
    return changes_->announced.load();
}

void EmulatedUsbBus::Attach(PrinterEmulator& printer)
{
    {
        std::lock_guard lock(printersMutex_);
        printers_.push_back(&printer);
    }
    Changed();
}

void EmulatedUsbBus::DetachAll()
{
    {
        std::lock_guard lock(printersMutex_);
        printers_.clear();
    }
    Changed();
}

void EmulatedUsbBus::Unplug(PrinterEmulator& printer)
{
    printer.Unplug();
    Changed();
}

void EmulatedUsbBus::PlugIn(PrinterEmulator& printer)
{
    // A printer already in the list is plugged in again in its old slot; a new one is appended and
    // gets the next path. Watchers are told in both cases.
    bool attached = false;
    {
        std::lock_guard lock(printersMutex_);
        attached = std::find(printers_.begin(), printers_.end(), &printer) != printers_.end();
        if (!attached)
            printers_.push_back(&printer);
    }
    if (attached)
        printer.PlugInAgain();
    Changed();
}

UsbResult EmulatedUsbBus::EnumeratePrinterInterfaces(std::vector<PrinterInterfaceInfo>& out)
{
    out.clear();
    std::lock_guard lock(printersMutex_);
    for (std::size_t i = 0; i < printers_.size(); ++i) {
        // Printers that are not present keep their slot but are left out, so the other printers'
        // paths do not shift.
        if (!printers_[i]->Present())
            continue;
        PrinterInterfaceInfo info;
        info.path = PathOf(i);
        info.altSetting = printers_[i]->BidirectionalAltSetting();
        info.deviceGeneration = printers_[i]->Generation();
        info.busNumber = 1;  // the root hub is device 1, the printers follow it
        // Index 0 is address 2 on bus 1, index 1 is address 3, and so on.
        info.deviceAddress = static_cast<uint8_t>(i + 2);
        const KernelDriverModel& driver = printers_[i]->HostDriver();
        // Exported is checked before Remote; when neither holds, sharing keeps its default.
        if (driver.Exported())
            info.sharing = link::InterfaceSharing::Exported;
        else if (driver.Remote())
            info.sharing = link::InterfaceSharing::Remote;
        out.push_back(info);
    }
    return UsbOk;
}

PrinterEmulator* EmulatedUsbBus::Find(const PrinterInterfaceInfo& which, UsbResult& result)
{
    std::lock_guard lock(printersMutex_);
    std::size_t index = 0;
    while (index < printers_.size() && PathOf(index) != which.path)
        ++index;
    // result narrows as the lookup goes on. A path with no match gives NotFound, and a different
    // generation (the printer was unplugged since the interface was listed) gives NoDevice.
    // Otherwise the emulator's configured open result decides, and only UsbOk returns the printer.
    result = UsbErrorNotFound;
    if (index == printers_.size())
        return nullptr;
    result = UsbErrorNoDevice;
    if (printers_[index]->Generation() != which.deviceGeneration)
        return nullptr;
    result = static_cast<UsbResult>(printers_[index]->OpenResult());
    return result == UsbOk ? printers_[index] : nullptr;
}

bool EmulatedUsbBus::RefusedForJob(PrinterEmulator& printer)
{
    // When a print job holds the emulated device file, the refusal naming that job is counted and
    // passed to Refuse, and the caller reports busy.
    std::optional<std::string> job = printer.HostDriver().DeviceFileHolder();
    if (!job)
        return false;
    printer.HostDriver().CountJobRefusal();
    Refuse(link::PrintingJobRefusal(KernelDriverModel::DeviceFile, {*job}));
    return true;
}

UsbResult EmulatedUsbBus::Peek(const PrinterInterfaceInfo& which)
{
    UsbResult result = UsbOk;
    PrinterEmulator* printer = Find(which, result);
    if (!printer)
        return result;
    if (RefusedForJob(*printer))
        return link::UsbErrorBusy;
    KernelDriverModel::Holder holder = printer->HostDriver().State();
    // A kernel-bound interface counts as free because a claim would detach the driver; a holder
    // other than none makes it busy.
    if (holder == KernelDriverModel::Holder::Kernel)
        return UsbOk;  // the driver would be detached for the claim: nothing to move to find that out
    return holder == KernelDriverModel::Holder::None ? UsbOk : link::UsbErrorBusy;
}

UsbResult EmulatedUsbBus::ReadKernelDeviceId(const PrinterInterfaceInfo& which, std::string& id)
{
    UsbResult result = UsbOk;
    PrinterEmulator* printer = Find(which, result);
    if (!printer)
        return result;
    KernelDriverModel& driver = printer->HostDriver();
    // Only a kernel-bound interface has a cached ID to read; an empty cached ID also comes back as
    // NotSupported.
    if (driver.State() != KernelDriverModel::Holder::Kernel)
        return UsbErrorNotFound;
    if (!driver.TakeLookAtCopy())
        return link::UsbErrorNotSupported;  // bound, its copy's file not made yet
    if (driver.KeepsDeviceId())
        id = printer->KernelCachedDeviceId();
    return id.empty() ? link::UsbErrorNotSupported : UsbOk;
}

UsbResult EmulatedUsbBus::Claim(const PrinterInterfaceInfo& which, std::unique_ptr<UsbPrinterPort>& port)
{
    // Counted before the lookup, so claims that are refused or fail are counted too.
    ++opens_;
    UsbResult result = UsbOk;
    PrinterEmulator* found = Find(which, result);
    if (!found)
        return result;
    PrinterEmulator& printer = *found;
    if (RefusedForJob(printer))
        return link::UsbErrorBusy;
    KernelDriverModel& driver = printer.HostDriver();
    bool detached = driver.Detach();  // only where the kernel driver is bound
    result = driver.Claim();
    if (result != UsbOk) {
        // A failed claim leaves the driver bound again if this call detached it.
        if (detached)
            driver.Reattach();
        return result;
    }
    if (which.altSetting != 0)
        driver.CountSetInterface();
    // The callback holds its own copy of the shared Changes pointer, so a port can still announce
    // a removal through it.
    port = std::make_unique<EmulatedPort>(printer, openPorts_, delay_, detached,
                                          [changes = changes_] { Announce(*changes); });
    return UsbOk;
}

}  // namespace vantrel::emulator
