#include "link/libusb/LibusbBus.h"

#include <libusb.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

namespace vantrel::link {

namespace {

constexpr uint8_t PrinterClass = 7;
constexpr uint8_t BidirectionalProtocol = 2;
// How often a waiting transfer looks at its cancel token: well inside the half
// second a Cancel may take.
constexpr long CancelCheckMicroseconds = 50 * 1000;

// libusb and UsbResult share their numbering; anything UsbResult does not
// name becomes UsbErrorOther.
UsbResult ToUsbResult(int libusbResult)
{
    if (libusbResult >= 0)
        return UsbOk;
    switch (libusbResult) {
    case LIBUSB_ERROR_IO:
    case LIBUSB_ERROR_INVALID_PARAM:
    case LIBUSB_ERROR_ACCESS:
    case LIBUSB_ERROR_NO_DEVICE:
    case LIBUSB_ERROR_NOT_FOUND:
    case LIBUSB_ERROR_BUSY:
    case LIBUSB_ERROR_TIMEOUT:
    case LIBUSB_ERROR_OVERFLOW:
    case LIBUSB_ERROR_PIPE:
    case LIBUSB_ERROR_NO_MEM:
    case LIBUSB_ERROR_INTERRUPTED:
    case LIBUSB_ERROR_NOT_SUPPORTED:
        return static_cast<UsbResult>(libusbResult);
    default:
        return UsbErrorOther;
    }
}

struct Context {
    libusb_context* ctx = nullptr;
    ~Context()
    {
        if (ctx)
            libusb_exit(ctx);
    }
};

// One printer-class interface found on the bus, with what Open needs.
struct Found {
    PrinterInterfaceInfo info;
    uint8_t busNumber = 0;
    std::vector<uint8_t> ports;
    uint8_t configValue = 0;
    uint8_t outEndpoint = 0;  // 0: none
    uint8_t inEndpoint = 0;   // 0: none
    libusb_device* device = nullptr;  // referenced
};

class DeviceList {
public:
    explicit DeviceList(libusb_context* ctx)
    {
        ssize_t n = libusb_get_device_list(ctx, &list_);
        result_ = n < 0 ? ToUsbResult(static_cast<int>(n)) : UsbOk;
        count_ = n < 0 ? 0 : static_cast<std::size_t>(n);
    }
    ~DeviceList()
    {
        if (list_)
            libusb_free_device_list(list_, 1);
    }
    DeviceList(const DeviceList&) = delete;
    DeviceList& operator=(const DeviceList&) = delete;
    UsbResult Result() const { return result_; }
    std::size_t Count() const { return count_; }
    libusb_device* operator[](std::size_t i) const { return list_[i]; }

private:
    libusb_device** list_ = nullptr;
    std::size_t count_ = 0;
    UsbResult result_ = UsbOk;
};

std::string PathText(uint8_t bus, const std::vector<uint8_t>& ports, uint8_t address, uint8_t configValue,
                     uint8_t interfaceNumber)
{
    std::string text = "usb:" + std::to_string(bus) + "-";
    if (ports.empty()) {
        text += "a" + std::to_string(address);  // no port chain known: the device address
    } else {
        for (std::size_t i = 0; i < ports.size(); ++i) {
            if (i)
                text += ".";
            text += std::to_string(ports[i]);
        }
    }
    text += ":" + std::to_string(configValue) + "." + std::to_string(interfaceNumber);
    return text;
}

void FindEndpoints(const libusb_interface_descriptor& alt, uint8_t& out, uint8_t& in)
{
    out = in = 0;
    for (int e = 0; e < alt.bNumEndpoints; ++e) {
        const libusb_endpoint_descriptor& ep = alt.endpoint[e];
        if ((ep.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) != LIBUSB_TRANSFER_TYPE_BULK)
            continue;
        if (ep.bEndpointAddress & LIBUSB_ENDPOINT_IN) {
            if (!in)
                in = ep.bEndpointAddress;
        } else if (!out) {
            out = ep.bEndpointAddress;
        }
    }
}

// Every printer-class interface of the devices of `list`, in the stable order:
// bus, port path, configuration, interface number. Devices are referenced;
// the caller unreferences them with Release().
void Scan(const DeviceList& list, std::vector<Found>& found)
{
    found.clear();
    for (std::size_t d = 0; d < list.Count(); ++d) {
        libusb_device* device = list[d];
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(device, &descriptor) != LIBUSB_SUCCESS)
            continue;
        uint8_t portBuffer[16];
        int portCount = libusb_get_port_numbers(device, portBuffer, sizeof portBuffer);
        std::vector<uint8_t> ports(portBuffer, portBuffer + std::max(portCount, 0));
        uint8_t bus = libusb_get_bus_number(device);
        uint8_t address = libusb_get_device_address(device);
        for (uint8_t c = 0; c < descriptor.bNumConfigurations; ++c) {
            libusb_config_descriptor* config = nullptr;
            if (libusb_get_config_descriptor(device, c, &config) != LIBUSB_SUCCESS || !config)
                continue;
            for (int i = 0; i < config->bNumInterfaces; ++i) {
                const libusb_interface& interface = config->interface[i];
                const libusb_interface_descriptor* chosen = nullptr;
                for (int a = 0; a < interface.num_altsetting; ++a) {
                    const libusb_interface_descriptor& alt = interface.altsetting[a];
                    if (alt.bInterfaceClass != PrinterClass)
                        continue;
                    if (!chosen)
                        chosen = &alt;
                    if (alt.bInterfaceProtocol == BidirectionalProtocol) {
                        chosen = &alt;
                        break;
                    }
                }
                if (!chosen)
                    continue;
                Found entry;
                entry.busNumber = bus;
                entry.ports = ports;
                entry.configValue = config->bConfigurationValue;
                entry.info.configIndex = c;
                entry.info.interfaceNumber = chosen->bInterfaceNumber;
                entry.info.altSetting = chosen->bAlternateSetting;
                entry.info.deviceGeneration = (uint32_t(bus) << 8) | address;
                entry.info.path = PathText(bus, ports, address, entry.configValue, chosen->bInterfaceNumber);
                FindEndpoints(*chosen, entry.outEndpoint, entry.inEndpoint);
                entry.device = libusb_ref_device(device);
                found.push_back(std::move(entry));
            }
            libusb_free_config_descriptor(config);
        }
    }
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        return std::tie(a.busNumber, a.ports, a.configValue, a.info.interfaceNumber) <
               std::tie(b.busNumber, b.ports, b.configValue, b.info.interfaceNumber);
    });
}

void Release(std::vector<Found>& found)
{
    for (Found& entry : found) {
        if (entry.device)
            libusb_unref_device(entry.device);
        entry.device = nullptr;
    }
    found.clear();
}

// The printer interfaces of the last device list seen. Every search asks
// libusb for the device list again; only when it holds the very same devices
// as last time (a device plugged in again is a new libusb device) are their
// descriptors not read and parsed again. Holds a reference on each device of
// that list, so that none of them can be freed and its address reused.
class Enumeration {
public:
    ~Enumeration() { Forget(); }

    // Every printer-class interface now, in the stable order; the caller
    // gets its own references (Release()).
    UsbResult Search(libusb_context* ctx, std::vector<Found>& found)
    {
        found.clear();
        UsbResult r = Refresh(ctx);
        if (r != UsbOk)
            return r;
        found = found_;
        for (Found& entry : found)
            libusb_ref_device(entry.device);
        return UsbOk;
    }

    // The same search for its interfaces alone: no copies of the devices.
    UsbResult Interfaces(libusb_context* ctx, std::vector<PrinterInterfaceInfo>& out)
    {
        out.clear();
        UsbResult r = Refresh(ctx);
        if (r != UsbOk)
            return r;
        out.reserve(found_.size());
        for (const Found& entry : found_)
            out.push_back(entry.info);
        return UsbOk;
    }

private:
    UsbResult Refresh(libusb_context* ctx)
    {
        DeviceList list(ctx);
        if (list.Result() != UsbOk)
            return list.Result();
        if (!SameDevices(list)) {
            Forget();
            for (std::size_t d = 0; d < list.Count(); ++d)
                devices_.push_back(libusb_ref_device(list[d]));
            Scan(list, found_);
        }
        return UsbOk;
    }
    bool SameDevices(const DeviceList& list) const
    {
        if (list.Count() != devices_.size())
            return false;
        for (std::size_t d = 0; d < list.Count(); ++d) {
            if (list[d] != devices_[d])
                return false;
        }
        return true;
    }
    void Forget()
    {
        Release(found_);
        for (libusb_device* device : devices_)
            libusb_unref_device(device);
        devices_.clear();
    }

    std::vector<libusb_device*> devices_;
    std::vector<Found> found_;
};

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

    // One bulk transfer, as libusb_bulk_transfer does it, but waiting for its
    // completion in short slices so that a Cancel can end it early. libusb
    // keeps the time-out itself, so it stays exact.
    UsbResult BulkTransfer(uint8_t endpoint, unsigned char* buffer, int length, int& transferred, unsigned timeoutMs,
                           const CancelToken* cancel)
    {
        if (!cancel) {
            int r = libusb_bulk_transfer(handle_, endpoint, buffer, length, &transferred, timeoutMs);
            return ToUsbResult(r);
        }
        libusb_transfer* transfer = libusb_alloc_transfer(0);
        if (!transfer)
            return UsbErrorNoMem;
        int completed = 0;
        libusb_fill_bulk_transfer(
            transfer, handle_, endpoint, buffer, length,
            [](libusb_transfer* done) { *static_cast<int*>(done->user_data) = 1; }, &completed, timeoutMs);
        int r = libusb_submit_transfer(transfer);
        if (r != LIBUSB_SUCCESS) {
            libusb_free_transfer(transfer);
            return ToUsbResult(r);
        }
        bool cancelling = false;
        while (!completed) {
            timeval slice{0, CancelCheckMicroseconds};
            r = libusb_handle_events_timeout_completed(context_->ctx, &slice, &completed);
            if (r != LIBUSB_SUCCESS && r != LIBUSB_ERROR_INTERRUPTED && !cancelling) {
                libusb_cancel_transfer(transfer);
                cancelling = true;
            }
            if (!cancelling && cancel->Cancelled()) {
                libusb_cancel_transfer(transfer);
                cancelling = true;
            }
        }
        transferred = transfer->actual_length;
        UsbResult result = UsbErrorIo;
        switch (transfer->status) {
        case LIBUSB_TRANSFER_COMPLETED: result = UsbOk; break;
        case LIBUSB_TRANSFER_TIMED_OUT: result = UsbErrorTimeout; break;
        case LIBUSB_TRANSFER_CANCELLED: result = UsbErrorInterrupted; break;
        case LIBUSB_TRANSFER_STALL: result = UsbErrorPipe; break;
        case LIBUSB_TRANSFER_NO_DEVICE: result = UsbErrorNoDevice; break;
        case LIBUSB_TRANSFER_OVERFLOW: result = UsbErrorOverflow; break;
        case LIBUSB_TRANSFER_ERROR: result = UsbErrorIo; break;
        }
        libusb_free_transfer(transfer);
        return result;
    }

    std::shared_ptr<Context> context_;
    libusb_device_handle* handle_;
    PrinterInterfaceInfo info_;
    uint8_t out_;
    uint8_t in_;
    bool detached_;
    bool gone_ = false;  // a request said the device is gone
    bool released_ = false;
    UsbResult releaseResult_ = UsbOk;
};

class LibusbBus : public UsbBus {
public:
    explicit LibusbBus(std::shared_ptr<Context> context) : context_(std::move(context)) {}

protected:
    UsbResult EnumeratePrinterInterfaces(std::vector<PrinterInterfaceInfo>& out) override
    {
        return enumeration_.Interfaces(context_->ctx, out);
    }

    UsbResult Claim(const PrinterInterfaceInfo& which, std::unique_ptr<UsbPrinterPort>& port) override
    {
        port.reset();
        std::vector<Found> found;
        UsbResult r = enumeration_.Search(context_->ctx, found);
        if (r != UsbOk)
            return r;
        auto match = std::find_if(found.begin(), found.end(),
                                  [&](const Found& entry) {
                                      return entry.info.path == which.path &&
                                             entry.info.deviceGeneration == which.deviceGeneration;
                                  });
        if (match == found.end()) {
            Release(found);
            return UsbErrorNoDevice;
        }
        r = OpenFound(*match, port);
        Release(found);
        return r;
    }

private:
    UsbResult OpenFound(const Found& found, std::unique_ptr<UsbPrinterPort>& port)
    {
        libusb_device_handle* handle = nullptr;
        int r = libusb_open(found.device, &handle);
        if (r != LIBUSB_SUCCESS)
            return ToUsbResult(r);
        // The kernel driver is detached only when one is bound, and given back
        // at release only then (libusb's automatic detach would bind it at
        // release even where none was bound before).
        bool detached = false;
        if (libusb_kernel_driver_active(handle, found.info.interfaceNumber) == 1) {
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
    return std::make_unique<LibusbBus>(std::move(context));
}

}  // namespace vantrel::link
