#include "link/libusb/LibusbBus.h"

#include <libusb.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "link/libusb/HostPrinterDriver.h"
#include "link/libusb/LibusbSearch.h"

namespace vantrel::link::libusb {

namespace {

// How often a waiting transfer looks at its cancel token: well inside the half
// second a Cancel may take.
constexpr long CancelCheckMicroseconds = 50 * 1000;

struct Context {
    libusb_context* ctx = nullptr;
    // Devices come and gone, as hotplug callbacks counted them. Here, not in
    // a watcher's source, since a callback may run in another thread's event
    // handling even while its source deregisters it: the context outlives both.
    std::atomic<unsigned> hotplugChanges{0};
    // The same, counted from the bus's creation on for its searches (none
    // where libusb has no hotplug notifications): a callback of its own, so
    // that the count runs whether a watcher runs or not.
    std::atomic<uint64_t> searchChanges{0};
    bool countsChanges = false;
    libusb_hotplug_callback_handle searchCallback = 0;
    ~Context()
    {
        if (!ctx)
            return;
        if (countsChanges)
            libusb_hotplug_deregister_callback(ctx, searchCallback);
        libusb_exit(ctx);
    }
};

int LIBUSB_CALL CountChange(libusb_context*, libusb_device*, libusb_hotplug_event, void* changes)
{
    ++*static_cast<std::atomic<uint64_t>*>(changes);
    return 0;  // stay registered
}

// Arrivals and departures, counted from now on, where libusb tells of them.
void CountChanges(Context& context)
{
    if (!libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG))
        return;
    int r = libusb_hotplug_register_callback(
        context.ctx,
        static_cast<libusb_hotplug_event>(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT),
        static_cast<libusb_hotplug_flag>(0), LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
        LIBUSB_HOTPLUG_MATCH_ANY, &CountChange, &context.searchChanges, &context.searchCallback);
    context.countsChanges = r == LIBUSB_SUCCESS;
}

class LibusbPort : public UsbPrinterPort {
public:
    // `detached`: this port took the interface from its kernel driver, and
    // gives it back at release.
    LibusbPort(std::shared_ptr<Context> context, libusb_device_handle* handle, const Found& found, bool detached)
        : context_(std::move(context)), handle_(handle), info_(found.info), out_(found.outEndpoint),
          in_(found.inEndpoint), detached_(detached)
    {
    }
    ~LibusbPort() override
    {
        Release();
        if (transfer_)
            libusb_free_transfer(transfer_);
        libusb_close(handle_);
    }
    LibusbPort(const LibusbPort&) = delete;
    LibusbPort& operator=(const LibusbPort&) = delete;

    // Leaves the kernel driver as it was found: re-attached only when this port
    // detached it, and not at all once a transfer said the device is gone (a
    // re-attach then would bind the driver to a device the kernel is removing).
    UsbResult Release() override
    {
        if (released_)
            return releaseResult_;
        released_ = true;
        releaseResult_ = ToUsbResult(libusb_release_interface(handle_, info_.interfaceNumber));
        if (detached_ && !gone_ && releaseResult_ != UsbErrorNoDevice) {
            UsbResult attached = ToUsbResult(libusb_attach_kernel_driver(handle_, info_.interfaceNumber));
            if (releaseResult_ == UsbOk)
                releaseResult_ = attached;
        }
        return releaseResult_;
    }

    UsbResult BulkOut(const uint8_t* data, int length, int& transferred, unsigned timeoutMs,
                      const CancelToken* cancel) override
    {
        transferred = 0;
        if (!out_)
            return UsbErrorNotSupported;
        if (length < 0)
            return UsbErrorInvalidParam;
        uint8_t none = 0;
        // libusb takes a non-const buffer for both directions; an OUT transfer only reads it.
        unsigned char* buffer = length == 0 || !data ? &none : const_cast<unsigned char*>(data);
        return Noted(BulkTransfer(out_, buffer, length, transferred, timeoutMs, cancel));
    }

    UsbResult BulkIn(uint8_t* data, int length, int& transferred, unsigned timeoutMs,
                     const CancelToken* cancel) override
    {
        transferred = 0;
        if (!in_)
            return UsbErrorNotSupported;
        if (length < 0 || (length > 0 && !data))
            return UsbErrorInvalidParam;
        return Noted(BulkTransfer(in_, data, length, transferred, timeoutMs, cancel));
    }

    UsbResult GetDeviceId(uint8_t* data, int length, int& transferred, unsigned timeoutMs) override
    {
        transferred = 0;
        if (length < 0 || length > 0xFFFF || (length > 0 && !data))
            return UsbErrorInvalidParam;
        // bmRequestType 0xA1: device-to-host, class request, to the interface.
        constexpr uint8_t requestType = 0xA1;
        int r = libusb_control_transfer(handle_, requestType, 0, info_.configIndex,
                                        static_cast<uint16_t>((info_.interfaceNumber << 8) | info_.altSetting), data,
                                        static_cast<uint16_t>(length), timeoutMs);
        if (r >= 0) {
            transferred = r;
            return UsbOk;
        }
        return Noted(ToUsbResult(r));
    }

private:
    UsbResult Noted(UsbResult result)
    {
        if (result == UsbErrorNoDevice)
            gone_ = true;
        return result;
    }

    // One bulk transfer, as libusb_bulk_transfer does it, on the port's own
    // transfer (allocated once, not per request). With a cancel token it
    // waits for the completion in short slices so that a Cancel can end it
    // early. libusb keeps the time-out itself, so it stays exact.
    UsbResult BulkTransfer(uint8_t endpoint, unsigned char* buffer, int length, int& transferred, unsigned timeoutMs,
                           const CancelToken* cancel)
    {
        if (!transfer_ && !(transfer_ = libusb_alloc_transfer(0)))
            return UsbErrorNoMem;
        int completed = 0;
        libusb_fill_bulk_transfer(
            transfer_, handle_, endpoint, buffer, length,
            [](libusb_transfer* done) { *static_cast<int*>(done->user_data) = 1; }, &completed, timeoutMs);
        int r = libusb_submit_transfer(transfer_);
        if (r != LIBUSB_SUCCESS)
            return ToUsbResult(r);
        bool cancelling = false;
        while (!completed) {
            if (cancel) {
                timeval slice{0, CancelCheckMicroseconds};
                r = libusb_handle_events_timeout_completed(context_->ctx, &slice, &completed);
            } else {
                r = libusb_handle_events_completed(context_->ctx, &completed);
            }
            if (r != LIBUSB_SUCCESS && r != LIBUSB_ERROR_INTERRUPTED && !cancelling) {
                libusb_cancel_transfer(transfer_);
                cancelling = true;
            }
            if (!cancelling && cancel && cancel->Cancelled()) {
                libusb_cancel_transfer(transfer_);
                cancelling = true;
            }
        }
        transferred = transfer_->actual_length;
        switch (transfer_->status) {
        case LIBUSB_TRANSFER_COMPLETED: return UsbOk;
        case LIBUSB_TRANSFER_TIMED_OUT: return UsbErrorTimeout;
        case LIBUSB_TRANSFER_CANCELLED: return UsbErrorInterrupted;
        case LIBUSB_TRANSFER_STALL: return UsbErrorPipe;
        case LIBUSB_TRANSFER_NO_DEVICE: return UsbErrorNoDevice;
        case LIBUSB_TRANSFER_OVERFLOW: return UsbErrorOverflow;
        case LIBUSB_TRANSFER_ERROR: return UsbErrorIo;
        }
        return UsbErrorIo;
    }

    std::shared_ptr<Context> context_;
    libusb_device_handle* handle_;
    PrinterInterfaceInfo info_;
    uint8_t out_;
    uint8_t in_;
    bool detached_;
    libusb_transfer* transfer_ = nullptr;  // every bulk transfer's, in turn
    bool gone_ = false;                    // a request said the device is gone
    bool released_ = false;
    UsbResult releaseResult_ = UsbOk;
};

// libusb's hotplug notifications. Its callbacks run only inside
// libusb_handle_events*, so WaitForChange handles the context's events until
// one says a device came or went; Interrupt wakes it through libusb.
class HotplugSource final : public BusChangeSource {
public:
    explicit HotplugSource(std::shared_ptr<Context> context) : context_(std::move(context))
    {
        int r = libusb_hotplug_register_callback(
            context_->ctx,
            static_cast<libusb_hotplug_event>(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT),
            static_cast<libusb_hotplug_flag>(0), LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
            LIBUSB_HOTPLUG_MATCH_ANY, &HotplugSource::Changed, &context_->hotplugChanges, &handle_);
        registered_ = r == LIBUSB_SUCCESS;
    }
    ~HotplugSource() override
    {
        if (registered_)
            libusb_hotplug_deregister_callback(context_->ctx, handle_);
    }
    HotplugSource(const HotplugSource&) = delete;
    HotplugSource& operator=(const HotplugSource&) = delete;

    bool Registered() const { return registered_; }

    void WaitForChange() override
    {
        // The callback may run in another thread's event handling (a
        // transfer's): the count says whether one came since the last return.
        // libusb_handle_events returns after each round of events, or after
        // another thread's round; idle it sleeps in poll().
        while (context_->hotplugChanges.load() == seen_ && !interrupted_.load()) {
            int r = libusb_handle_events(context_->ctx);
            if (r != LIBUSB_SUCCESS && r != LIBUSB_ERROR_INTERRUPTED) {
                fallback_->WaitForChange();  // no spinning on a failing context: a look a second
                break;
            }
        }
        seen_ = context_->hotplugChanges.load();
    }
    void Interrupt() override
    {
        interrupted_ = true;
        fallback_->Interrupt();
        libusb_interrupt_event_handler(context_->ctx);
    }

private:
    static int LIBUSB_CALL Changed(libusb_context*, libusb_device*, libusb_hotplug_event, void* changes)
    {
        ++*static_cast<std::atomic<unsigned>*>(changes);
        return 0;  // stay registered
    }

    std::shared_ptr<Context> context_;
    libusb_hotplug_callback_handle handle_ = 0;
    bool registered_ = false;
    unsigned seen_ = context_->hotplugChanges.load();  // the watcher's thread's alone
    std::atomic<bool> interrupted_{false};
    std::unique_ptr<BusChangeSource> fallback_ = PollEvery(DevicePollPeriod);
};

class LibusbBus : public UsbBus {
public:
    explicit LibusbBus(std::shared_ptr<Context> context) : context_(std::move(context)) {}

    std::optional<uint64_t> ChangeCount() const override
    {
        return context_->countsChanges ? std::optional<uint64_t>(context_->searchChanges.load()) : std::nullopt;
    }

    std::unique_ptr<BusChangeSource> WatchChanges() override
    {
        if (libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG)) {
            auto hotplug = std::make_unique<HotplugSource>(context_);
            if (hotplug->Registered())
                return hotplug;
        }
        return PollEvery(DevicePollPeriod);
    }

protected:
    UsbResult EnumeratePrinterInterfaces(std::vector<PrinterInterfaceInfo>& out) override
    {
        return enumeration_.Interfaces(context_->ctx, out);
    }

    UsbResult Claim(const PrinterInterfaceInfo& which, std::unique_ptr<UsbPrinterPort>& port) override
    {
        port.reset();
        return WithFound(which, [&](const Found& found) { return OpenFound(found, port); });
    }

    UsbResult Peek(const PrinterInterfaceInfo& which) override
    {
        return WithFound(which, [&](const Found& found) {
            Opened opened = Open(found);
            if (opened.result != UsbOk)
                return opened.result;
            UsbResult result = UsbOk;
            if (!opened.driverBound) {
                // Nobody's driver to move: a claim and its release at once tell
                // whether another program has claimed it.
                result = ToUsbResult(libusb_claim_interface(opened.handle, found.info.interfaceNumber));
                if (result == UsbOk)
                    libusb_release_interface(opened.handle, found.info.interfaceNumber);
            }
            libusb_close(opened.handle);
            return result;
        });
    }

    UsbResult ReadKernelDeviceId(const PrinterInterfaceInfo& which, std::string& id) override
    {
        std::vector<PrinterInterfaceInfo> ignored;
        if (UsbResult r = enumeration_.Interfaces(context_->ctx, ignored); r != UsbOk)
            return r;
        const Found* found = enumeration_.Find(which);
        if (!found)
            return UsbErrorNoDevice;
        HostPrinterDriver driver = Driver(*found);
        std::optional<std::string> text = driver.DeviceId();
        if (!text)
            return driver.Bound() ? UsbErrorNotSupported : UsbErrorNotFound;
        id = *text;
        return UsbOk;
    }

private:
    static HostPrinterDriver Driver(const Found& found)
    {
        return HostPrinterDriver(found.busNumber, found.ports, found.configValue, found.info.interfaceNumber);
    }

    // Runs `use` on the interface `which` as a new search finds it.
    template <typename Use>
    UsbResult WithFound(const PrinterInterfaceInfo& which, Use use)
    {
        std::vector<Found> found;
        UsbResult r = enumeration_.Search(context_->ctx, found);
        if (r != UsbOk)
            return r;
        auto match = std::find_if(found.begin(), found.end(), [&](const Found& entry) {
            return entry.info.path == which.path && entry.info.deviceGeneration == which.deviceGeneration;
        });
        r = match == found.end() ? UsbErrorNoDevice : use(*match);
        Release(found);
        return r;
    }

    // The device of `found`, opened for a claim or a check. Refused as busy
    // where it is exported over USB/IP since the search (sysfs says so now)
    // or where a job holds its kernel driver's device file; `hold` keeps that
    // file open, where there is one, so that no job starts before the detach.
    struct Opened {
        UsbResult result = UsbOk;
        libusb_device_handle* handle = nullptr;  // open with UsbOk: the caller closes it
        bool driverBound = false;
        std::optional<HostPrinterDriver::Hold> hold;
    };
    Opened Open(const Found& found)
    {
        Opened opened;
        HostPrinterDriver driver = Driver(found);
        if (driver.Sharing() == InterfaceSharing::Exported) {
            Refuse(ExportedText);
            opened.result = UsbErrorBusy;
            return opened;
        }
        opened.result = ToUsbResult(libusb_open(found.device, &opened.handle));
        if (opened.result != UsbOk)
            return opened;
        opened.driverBound = libusb_kernel_driver_active(opened.handle, found.info.interfaceNumber) == 1;
        if (opened.driverBound) {
            opened.hold.emplace(driver.DeviceFile());
            if (opened.hold->Busy()) {
                Refuse(opened.hold->Holder());
                opened.result = UsbErrorBusy;
            }
        }
        if (opened.result != UsbOk) {
            libusb_close(opened.handle);
            opened.handle = nullptr;
        }
        return opened;
    }

    UsbResult OpenFound(const Found& found, std::unique_ptr<UsbPrinterPort>& port)
    {
        Opened opened = Open(found);
        if (opened.result != UsbOk)
            return opened.result;
        libusb_device_handle* handle = opened.handle;
        // The kernel driver is detached only when one is bound, and given back
        // at release only then (libusb's automatic detach would bind it at
        // release even where none was bound before). Never while a job has
        // the driver's device file open (Open refused that): that would cut
        // the job.
        bool detached = false;
        int r = LIBUSB_SUCCESS;
        if (opened.driverBound) {
            r = libusb_detach_kernel_driver(handle, found.info.interfaceNumber);
            if (r != LIBUSB_SUCCESS && r != LIBUSB_ERROR_NOT_FOUND) {
                libusb_close(handle);
                return ToUsbResult(r);
            }
            detached = r == LIBUSB_SUCCESS;
        }
        auto giveBack = [&](int failure) {
            if (detached)
                libusb_attach_kernel_driver(handle, found.info.interfaceNumber);
            libusb_close(handle);
            return ToUsbResult(failure);
        };

        int active = 0;
        r = libusb_get_configuration(handle, &active);
        if (r == LIBUSB_SUCCESS && active != found.configValue)
            r = libusb_set_configuration(handle, found.configValue);
        if (r == LIBUSB_SUCCESS)
            r = libusb_claim_interface(handle, found.info.interfaceNumber);
        if (r != LIBUSB_SUCCESS)
            return giveBack(r);
        if (found.info.altSetting != 0) {
            r = libusb_set_interface_alt_setting(handle, found.info.interfaceNumber, found.info.altSetting);
            if (r != LIBUSB_SUCCESS) {
                libusb_release_interface(handle, found.info.interfaceNumber);
                return giveBack(r);
            }
        }
        port = std::make_unique<LibusbPort>(context_, handle, found, detached);
        return UsbOk;
    }

    std::shared_ptr<Context> context_;
    Enumeration enumeration_;
};

}  // namespace

std::unique_ptr<UsbBus> CreateLibusbBus()
{
    auto context = std::make_shared<Context>();
    if (libusb_init(&context->ctx) != LIBUSB_SUCCESS) {
        context->ctx = nullptr;
        return nullptr;
    }
    CountChanges(*context);
    return std::make_unique<LibusbBus>(std::move(context));
}

}  // namespace vantrel::link::libusb
