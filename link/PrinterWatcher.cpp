#include "link/PrinterWatcher.h"

#include <algorithm>
#include <utility>

#include "link/DeviceLibrary.h"

namespace vantrel::link {

bool SameDevice(const PrinterInterfaceInfo& a, const PrinterInterfaceInfo& b)
{
    return a.path == b.path && a.deviceGeneration == b.deviceGeneration;
}

const char* PrinterEventName(PrinterEvent::Kind kind)
{
    switch (kind) {
    case PrinterEvent::Kind::Arrived: return "arrived";
    case PrinterEvent::Kind::Left: return "left";
    case PrinterEvent::Kind::SearchFailed: return "search-failed";
    }
    return "left";
}

PrinterWatcher::PrinterWatcher(UsbBus& bus, unsigned controlMs) : bus_(bus), controlMs_(controlMs) {}

PrinterWatcher::~PrinterWatcher()
{
    Stop();
}

void PrinterWatcher::Start(std::vector<KnownPrinter> known, PrinterEventHandler handler)
{
    if (thread_.joinable() || changes_)
        return;
    handler_ = std::move(handler);
    present_ = std::move(known);
    // Subscribed before the first look: a change from then on is not missed.
    changes_ = bus_.WatchChanges();
    thread_ = std::thread([this] { Run(); });
}

void PrinterWatcher::AwaitFirstLook()
{
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return looked_ || stopping_; });
}

void PrinterWatcher::Stop()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (changes_)
        changes_->Interrupt();
    if (thread_.joinable())
        thread_.join();
    changes_.reset();
}

bool PrinterWatcher::Stopping()
{
    std::lock_guard lock(mutex_);
    return stopping_;
}

void PrinterWatcher::Run()
{
    while (!Stopping()) {
        Look();
        firstLook_ = false;
        {
            std::lock_guard lock(mutex_);
            looked_ = true;
        }
        wake_.notify_all();
        if (Stopping())
            break;
        changes_->WaitForChange();
    }
}

void PrinterWatcher::ReadArrivalId(const PrinterInterfaceInfo& info, std::string& deviceId)
{
    // A device is announced before the kernel printer driver binds to its
    // interface and keeps its device ID. A claim in that moment would keep
    // the driver from binding at all: its copy is waited for a moment first.
    // Bound is not enough: the kernel's driver makes the file of its copy just
    // after it is bound, so a bound driver without one is waited for too.
    const auto settled = std::chrono::steady_clock::now() + DriverSettleTime;
    UsbResult r = bus_.KernelDeviceId(info, deviceId);
    for (; r != UsbOk; r = bus_.KernelDeviceId(info, deviceId)) {
        if (r == UsbErrorNoDevice)
            return;  // gone already: its departure comes with the next look
        std::unique_lock lock(mutex_);
        if (wake_.wait_until(lock, std::min(settled, std::chrono::steady_clock::now() + DriverSettleStep),
                             [this] { return stopping_; }) ||
            std::chrono::steady_clock::now() >= settled)
            break;
    }
    if (r == UsbErrorNotSupported)
        return;  // the driver is bound and keeps none: asking would take the printer from it
    if (!deviceId.empty() || Stopping())
        return;
    // No driver keeps one: asked over USB where nobody holds the interface
    // (nothing to read from one that another machine or program holds).
    if (info.sharing != InterfaceSharing::Exported && bus_.Check(info) == UsbOk)
        ReadDeviceId(bus_, info, controlMs_, deviceId);
}

void PrinterWatcher::Look()
{
    std::vector<PrinterInterfaceInfo> now;
    if (UsbResult searched = bus_.ListEveryPrinterInterface(now); searched != UsbOk) {
        // Said once; the next change looks again.
        if (!std::exchange(searchFailing_, true))
            handler_(PrinterEvent{PrinterEvent::Kind::SearchFailed, {}, {}, {}, searched});
        return;
    }
    searchFailing_ = false;
    // Departures first: a printer plugged in again at the same path leaves
    // before it arrives.
    for (auto it = present_.begin(); it != present_.end();) {
        bool stays = std::any_of(now.begin(), now.end(),
                                 [&](const PrinterInterfaceInfo& info) { return SameDevice(info, it->info); });
        if (stays) {
            ++it;
            continue;
        }
        PrinterEvent event{PrinterEvent::Kind::Left, it->info, it->deviceId, ParseDeviceId(it->deviceId)};
        it = present_.erase(it);
        handler_(event);
    }
    for (const PrinterInterfaceInfo& info : now) {
        if (Stopping())
            return;
        bool known = std::any_of(present_.begin(), present_.end(),
                                 [&](const KnownPrinter& entry) { return SameDevice(entry.info, info); });
        if (known)
            continue;
        PrinterEvent event{PrinterEvent::Kind::Arrived, info, {}, {}};
        event.atFirstLook = firstLook_;
        ReadArrivalId(info, event.deviceId);
        event.fields = ParseDeviceId(event.deviceId);
        present_.push_back({info, event.deviceId});
        handler_(event);
    }
}

}  // namespace vantrel::link
