#pragma once
// Follows printers as they come and go: one thread of its own waits for the
// bus to say its devices changed (libusb's hotplug, the emulated bus's plug
// and unplug; a look once a second where the bus cannot tell), looks at the
// printer interfaces then present, and reports each arrival and departure.
//
// The thread uses the bus: while a watcher runs, nothing else may use the
// same bus at the same time. A printer plugged in again at the same path is
// another device: its old self leaves, the new one arrives.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "link/DeviceIdFields.h"
#include "link/LinkTimeouts.h"
#include "link/UsbBus.h"

namespace vantrel::link {

struct PrinterEvent {
    // SearchFailed: the device search failed (`search` says how); said once
    // until a search succeeds again, and the watch goes on.
    enum class Kind { Arrived, Left, SearchFailed };
    Kind kind = Kind::Arrived;
    PrinterInterfaceInfo printer;
    // The device ID as read at its arrival (a departure repeats it); empty
    // where none could be read without taking the printer from anybody.
    std::string deviceId;
    DeviceIdFields fields;
    UsbResult search = UsbOk;
    // Found by the watch's first look: it was there before the watch began.
    bool atFirstLook = false;
};

const char* PrinterEventName(PrinterEvent::Kind kind);  // "arrived", "left", "search-failed"

// The same device: the same path and device generation (a printer plugged in
// again at its path is another device).
bool SameDevice(const PrinterInterfaceInfo& a, const PrinterInterfaceInfo& b);

// How long an arrival waits for the kernel printer driver's copy of its device
// ID before the printer is asked itself, and how often it looks meanwhile.
inline constexpr std::chrono::milliseconds DriverSettleTime{300};
inline constexpr std::chrono::milliseconds DriverSettleStep{20};

// A printer the caller knows of already, with the device ID it read (empty:
// none).
struct KnownPrinter {
    PrinterInterfaceInfo info;
    std::string deviceId;
};

// Called on the watcher's thread, one event at a time, in the order they
// happened.
using PrinterEventHandler = std::function<void(const PrinterEvent&)>;

class PrinterWatcher {
public:
    // Borrows `bus`, which outlives the watcher.
    explicit PrinterWatcher(UsbBus& bus, unsigned controlMs = LinkTimeouts::DefaultControlMs);
    // Stops it (see Stop).
    ~PrinterWatcher();
    PrinterWatcher(const PrinterWatcher&) = delete;
    PrinterWatcher& operator=(const PrinterWatcher&) = delete;

    // Starts the thread. `known`: the printers the caller already knows of
    // (from a search just made); every other one present is an arrival,
    // every one of them that is gone a departure. Once only.
    void Start(std::vector<KnownPrinter> known, PrinterEventHandler handler);
    // Ends the watch and joins the thread: no call of the handler runs once
    // it returns. Never from the handler itself.
    void Stop();
    // Returns once the first look at the bus is done and its arrivals are
    // reported (or the watch is stopped).
    void AwaitFirstLook();

private:
    void Run();
    // Looks at the bus once and reports what changed since the last look.
    void Look();
    // The device ID of a printer that just arrived, read without taking it
    // from anybody; empty when none could be read so.
    void ReadArrivalId(const PrinterInterfaceInfo& info, std::string& deviceId);
    bool Stopping();

    UsbBus& bus_;
    unsigned controlMs_;
    PrinterEventHandler handler_;
    std::vector<KnownPrinter> present_;  // the watcher thread's alone once started
    bool searchFailing_ = false;         // likewise
    bool firstLook_ = true;              // likewise
    std::unique_ptr<BusChangeSource> changes_;
    std::mutex mutex_;
    std::condition_variable wake_;  // Stop() ends the waits for a driver
    bool stopping_ = false;
    bool looked_ = false;  // the first look is done
    std::thread thread_;
};

}  // namespace vantrel::link
