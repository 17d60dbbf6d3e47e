#include "emulator/umockdev/UmockdevPrinter.h"

#include <fcntl.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <umockdev.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "link/UsbBus.h"

namespace {

constexpr uint8_t OutEndpoint = 0x01;
constexpr uint8_t ConfigurationValue = 1;
constexpr uint32_t Capabilities = USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_NO_PACKET_SIZE_LIM;
constexpr const char* KernelDriver = "usblp";

void Put16(std::vector<uint8_t>& out, uint16_t value)
{
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

std::vector<uint8_t> DeviceDescriptor(uint8_t deviceClass, uint16_t vendor, uint16_t product, bool strings)
{
    std::vector<uint8_t> d = {18, 1};
    Put16(d, 0x0200);                      // bcdUSB
    d.insert(d.end(), {deviceClass, 0, deviceClass == 9 ? uint8_t(1) : uint8_t(0), 64});
    Put16(d, vendor);
    Put16(d, product);
    Put16(d, 0x0100);                      // bcdDevice
    d.insert(d.end(), {uint8_t(strings ? 1 : 0), uint8_t(strings ? 2 : 0), uint8_t(strings ? 3 : 0), 1});
    return d;
}

void Endpoint(std::vector<uint8_t>& out, uint8_t address, uint8_t attributes, uint16_t maxPacket, uint8_t interval)
{
    out.insert(out.end(), {7, 5, address, attributes});
    Put16(out, maxPacket);
    out.push_back(interval);
}

// One configuration; the printer-class interface, after vendor-specific
// interfaces without endpoints when its number is not 0.
std::vector<uint8_t> PrinterConfiguration(const UmockdevPrinterOptions& options)
{
    const uint8_t printer = options.interfaceNumber;
    std::vector<uint8_t> c = {9, 2, 0, 0, uint8_t(printer + 1), ConfigurationValue, 0, 0xC0, 1};
    for (uint8_t other = 0; other < printer; ++other)
        c.insert(c.end(), {9, 4, other, 0, 0, 0xFF, 0xFF, 0xFF, 0});
    uint8_t endpoints = uint8_t(1 + options.bulkInEndpoints.size());
    if (options.unidirectionalFirst) {
        c.insert(c.end(), {9, 4, printer, 0, 1, 7, 1, 1, 0});
        Endpoint(c, OutEndpoint, 2, 512, 0);
        c.insert(c.end(), {9, 4, printer, 1, endpoints, 7, 1, 2, 0});
    } else {
        c.insert(c.end(), {9, 4, printer, 0, endpoints, 7, 1, 2, 0});
    }
    Endpoint(c, OutEndpoint, 2, 512, 0);
    for (uint8_t in : options.bulkInEndpoints)
        Endpoint(c, in, 2, 512, 0);
    c[2] = uint8_t(c.size());
    c[3] = uint8_t(c.size() >> 8);
    return c;
}

std::vector<uint8_t> HubConfiguration()
{
    std::vector<uint8_t> c = {9, 2, 0, 0, 1, 1, 0, 0xE0, 0};
    c.insert(c.end(), {9, 4, 0, 0, 1, 9, 0, 0, 0});
    Endpoint(c, 0x81, 3, 4, 12);
    c[2] = uint8_t(c.size());
    c[3] = uint8_t(c.size() >> 8);
    return c;
}

std::vector<uint8_t> StringDescriptor(const std::string& text)
{
    std::vector<uint8_t> s = {uint8_t(2 + 2 * std::min<std::size_t>(text.size(), 126)), 3};
    for (std::size_t i = 0; i < text.size() && i < 126; ++i)
        Put16(s, uint8_t(text[i]));
    return s;
}

std::string Hex4(uint16_t value)
{
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%04x", value);
    return buffer;
}

std::string Three(int value)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%03d", value);
    return buffer;
}

void SetBinary(UMockdevTestbed* bed, const std::string& sysPath, const char* name, std::vector<uint8_t> bytes)
{
    umockdev_testbed_set_attribute_binary(bed, sysPath.c_str(), name, bytes.data(), static_cast<gint>(bytes.size()));
}

// A device node that polls writable (POLLOUT, which is what libusb waits for
// on usbfs) only while a URB is ready to reap. A plain umockdev node is a
// regular file that always polls ready, and libusb would spin on
// REAPURBNDELAY. The node becomes a FIFO with a one-page buffer: one byte in
// it makes it full (not writable); empty, it is writable.
class ReapSignal {
public:
    explicit ReapSignal(const std::string& path)
    {
        gchar* directory = g_path_get_dirname(path.c_str());
        g_mkdir_with_parents(directory, 0755);
        g_free(directory);
        ::unlink(path.c_str());
        if (::mkfifo(path.c_str(), 0666) != 0)
            throw std::runtime_error("mkfifo " + path + ": " + std::strerror(errno));
        fd_ = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0)
            throw std::runtime_error("open " + path + ": " + std::strerror(errno));
        ::fcntl(fd_, F_SETPIPE_SZ, 4096);
        Block();
    }
    ~ReapSignal()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    ReapSignal(const ReapSignal&) = delete;
    ReapSignal& operator=(const ReapSignal&) = delete;

    void Ready()  // empty the pipe: pollers see POLLOUT
    {
        uint8_t byte;
        while (::read(fd_, &byte, 1) == 1) {
        }
    }
    void Block()  // fill the pipe: no POLLOUT
    {
        uint8_t byte = 0;
        int available = 0;
        if (::ioctl(fd_, FIONREAD, &available) == 0 && available > 0)
            return;
        [[maybe_unused]] ssize_t n = ::write(fd_, &byte, 1);
    }

private:
    int fd_ = -1;
};

struct Urb {
    UMockdevIoctlClient* client = nullptr;  // not referenced: the device keeps its clients alive
    UMockdevIoctlData* data = nullptr;      // referenced; the client's struct usbdevfs_urb
    gulong clientAddress = 0;
    bool done = false;
    uint8_t endpoint = 0;  // 0 for a control request
    std::chrono::steady_clock::time_point submitted;
};

enum class Driver { Kernel, None, Usbfs };

}  // namespace

namespace {

class EmulatedUsbDevice {
public:
    EmulatedUsbDevice(UmockdevPrinterBed::Impl& bed, PrinterEmulator& printer, const UmockdevPrinterOptions& options,
                      std::string node)
        : bed_(bed), printer_(printer), options_(options), node_(std::move(node))
    {
    }
    ~EmulatedUsbDevice()
    {
        std::lock_guard lock(mutex_);
        for (Urb& urb : urbs_)
            g_object_unref(urb.data);
        urbs_.clear();
        for (UMockdevIoctlClient* client : clients_)
            g_object_unref(client);
        clients_.clear();
        if (handler_)
            g_object_unref(handler_);
    }

    void Attach(UMockdevTestbed* bed, const std::string& nodePath)
    {
        signal_ = std::make_unique<ReapSignal>(nodePath);
        handler_ = umockdev_ioctl_base_new();
        g_signal_connect(handler_, "handle-ioctl", G_CALLBACK(&EmulatedUsbDevice::OnIoctl), this);
        GError* error = nullptr;
        if (!umockdev_testbed_attach_ioctl(bed, node_.c_str(), handler_, &error)) {
            std::string message = error ? error->message : "unknown error";
            g_clear_error(&error);
            throw std::runtime_error("umockdev_testbed_attach_ioctl " + node_ + ": " + message);
        }
    }

    // Stops answering: the handler stays attached until the testbed goes,
    // but no longer reaches this object.
    void Detach()
    {
        if (handler_)
            g_signal_handlers_disconnect_by_data(handler_, this);
    }

    int Claimed() const
    {
        std::lock_guard lock(mutex_);
        return Holder() == Driver::Usbfs && owner_ ? 1 : 0;
    }
    int InFlight() const
    {
        std::lock_guard lock(mutex_);
        return static_cast<int>(urbs_.size());
    }
    std::vector<DiscardedUrb> Discarded() const
    {
        std::lock_guard lock(mutex_);
        return discarded_;
    }

private:
    static gboolean OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self)
    {
        static_cast<EmulatedUsbDevice*>(self)->Handle(client);
        return TRUE;
    }

    void Handle(UMockdevIoctlClient* client)
    {
        std::lock_guard lock(mutex_);
        ForgetVanishedClients();
        Know(client);
        int error = 0;
        long result = Dispatch(client, error);
        umockdev_ioctl_client_complete(client, error ? -1 : result, error);
    }

    // umockdev does not say when a client closed its node; notice it here.
    void ForgetVanishedClients()
    {
        for (auto it = clients_.begin(); it != clients_.end();) {
            UMockdevIoctlClient* client = *it;
            if (umockdev_ioctl_client_get_connected(client)) {
                ++it;
                continue;
            }
            DropClient(client);
            g_object_unref(client);
            it = clients_.erase(it);
        }
    }

    void DropClient(UMockdevIoctlClient* client)
    {
        for (auto it = urbs_.begin(); it != urbs_.end();) {
            if (it->client != client) {
                ++it;
                continue;
            }
            g_object_unref(it->data);
            it = urbs_.erase(it);
        }
        UpdateSignal();
        if (Holder() == Driver::Usbfs && owner_ == client)
            ReleaseClaim(/*reattach=*/true);
    }

    void Know(UMockdevIoctlClient* client)
    {
        if (std::find(clients_.begin(), clients_.end(), client) == clients_.end())
            clients_.push_back(G_TYPE_CHECK_INSTANCE_CAST(g_object_ref(client), UMOCKDEV_TYPE_IOCTL_CLIENT,
                                                          UMockdevIoctlClient));
    }

    // The argument structure of the current ioctl, copied from the client;
    // modifications go back when the ioctl completes. Owned by the argument.
    static uint8_t* Argument(UMockdevIoctlClient* client, std::size_t size, UMockdevIoctlData** out = nullptr)
    {
        UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
        GError* error = nullptr;
        UMockdevIoctlData* data = umockdev_ioctl_data_resolve(arg, 0, size, &error);
        g_clear_error(&error);
        if (!data)
            return nullptr;
        uint8_t* bytes = data->data;
        if (out)
            *out = data;
        else
            g_object_unref(data);  // the argument keeps it
        return bytes;
    }

    static unsigned ArgumentUint(UMockdevIoctlClient* client, bool& ok)
    {
        uint8_t* bytes = Argument(client, sizeof(unsigned));
        ok = bytes != nullptr;
        unsigned value = 0;
        if (bytes)
            std::memcpy(&value, bytes, sizeof value);
        return value;
    }

    bool Present() const { return printer_.Present(); }

    // Who holds the interface: the printer's host-side model, shared with the
    // in-process bus, keeps the state and counts every change.
    KernelDriverModel& host() const { return printer_.HostDriver(); }
    Driver Holder() const
    {
        if (printer_.OpenResult() == UsbErrorBusy)
            return Driver::Usbfs;  // another program holds it through usbfs
        switch (host().State()) {
        case KernelDriverModel::Holder::Kernel: return Driver::Kernel;
        case KernelDriverModel::Holder::None: return Driver::None;
        case KernelDriverModel::Holder::Program: return Driver::Usbfs;
        }
        return Driver::None;
    }

    long Dispatch(UMockdevIoctlClient* client, int& error)
    {
        gulong request = umockdev_ioctl_client_get_request(client);
        if (request == USBDEVFS_REAPURBNDELAY || request == USBDEVFS_REAPURB)
            return Reap(client, error);
        if (request == USBDEVFS_DISCARDURB)
            return Discard(client, error);
        if (!Present()) {
            error = ENODEV;
            return -1;
        }
        switch (request) {
        case USBDEVFS_GET_CAPABILITIES: {
            uint8_t* caps = Argument(client, sizeof(uint32_t));
            if (!caps)
                return Fail(error, EFAULT);
            std::memcpy(caps, &Capabilities, sizeof Capabilities);
            return 0;
        }
        case USBDEVFS_GET_SPEED:
            return 3;  // USB_SPEED_HIGH
        case USBDEVFS_GETDRIVER: {
            auto* get = reinterpret_cast<usbdevfs_getdriver*>(Argument(client, sizeof(usbdevfs_getdriver)));
            if (!get)
                return Fail(error, EFAULT);
            if (get->interface != options_.interfaceNumber || Holder() == Driver::None)
                return Fail(error, ENODATA);
            std::memset(get->driver, 0, sizeof get->driver);
            std::strcpy(get->driver, Holder() == Driver::Usbfs ? "usbfs" : KernelDriver);
            return 0;
        }
        case USBDEVFS_IOCTL: {
            auto* command = reinterpret_cast<usbdevfs_ioctl*>(Argument(client, sizeof(usbdevfs_ioctl)));
            if (!command)
                return Fail(error, EFAULT);
            if (command->ifno != options_.interfaceNumber)
                return Fail(error, EINVAL);
            if (unsigned(command->ioctl_code) == USBDEVFS_DISCONNECT) {
                if (Holder() == Driver::None)
                    return Fail(error, ENODATA);
                if (Holder() == Driver::Usbfs)
                    ReleaseClaim(false);
                host().Detach();
                return 0;
            }
            if (unsigned(command->ioctl_code) == USBDEVFS_CONNECT) {
                if (Holder() == Driver::Usbfs)
                    return Fail(error, EBUSY);
                if (Holder() == Driver::Kernel)
                    return 0;
                host().Reattach();
                return 1;  // a driver was bound
            }
            return Fail(error, ENOTTY);
        }
        case USBDEVFS_DISCONNECT_CLAIM: {
            auto* dc = reinterpret_cast<usbdevfs_disconnect_claim*>(
                Argument(client, sizeof(usbdevfs_disconnect_claim)));
            if (!dc)
                return Fail(error, EFAULT);
            if (dc->interface != options_.interfaceNumber)
                return Fail(error, EINVAL);
            dc->driver[sizeof dc->driver - 1] = 0;
            const char* current = Holder() == Driver::Usbfs ? "usbfs" : Holder() == Driver::Kernel ? KernelDriver : "";
            bool matches = std::strcmp(dc->driver, current) == 0;
            bool disconnect = Holder() != Driver::None;
            if ((dc->flags & USBDEVFS_DISCONNECT_CLAIM_IF_DRIVER) && !matches)
                disconnect = false;
            if ((dc->flags & USBDEVFS_DISCONNECT_CLAIM_EXCEPT_DRIVER) && matches)
                disconnect = false;
            if (disconnect && Holder() == Driver::Kernel)
                host().Detach();
            return Claim(client, error);
        }
        case USBDEVFS_CLAIMINTERFACE: {
            bool ok = false;
            unsigned interface = ArgumentUint(client, ok);
            if (!ok)
                return Fail(error, EFAULT);
            if (interface != options_.interfaceNumber)
                return Fail(error, ENOENT);
            return Claim(client, error);
        }
        case USBDEVFS_RELEASEINTERFACE: {
            bool ok = false;
            unsigned interface = ArgumentUint(client, ok);
            if (!ok)
                return Fail(error, EFAULT);
            if (interface != options_.interfaceNumber || Holder() != Driver::Usbfs || owner_ != client)
                return Fail(error, EINVAL);
            ReleaseClaim(false);
            return 0;
        }
        case USBDEVFS_SETINTERFACE: {
            auto* set = reinterpret_cast<usbdevfs_setinterface*>(Argument(client, sizeof(usbdevfs_setinterface)));
            if (!set)
                return Fail(error, EFAULT);
            if (set->interface != options_.interfaceNumber)
                return Fail(error, EINVAL);
            if (Holder() != Driver::Usbfs || owner_ != client) {
                long claimed = Claim(client, error);  // usbfs claims implicitly
                if (claimed < 0)
                    return claimed;
            }
            unsigned settings = options_.unidirectionalFirst ? 2 : 1;
            if (set->altsetting >= settings)
                return Fail(error, EINVAL);
            altSetting_ = set->altsetting;
            host().CountSetInterface();
            return 0;
        }
        case USBDEVFS_SETCONFIGURATION: {
            bool ok = false;
            unsigned value = ArgumentUint(client, ok);
            if (!ok)
                return Fail(error, EFAULT);
            if (value != ConfigurationValue)
                return Fail(error, EINVAL);
            return 0;
        }
        case USBDEVFS_CLEAR_HALT:
        case USBDEVFS_RESETEP:
        case USBDEVFS_RESET:
            return 0;
        case USBDEVFS_SUBMITURB:
            return Submit(client, error);
        default:
            return Fail(error, ENOTTY);
        }
    }

    static long Fail(int& error, int value)
    {
        error = value;
        return -1;
    }

    long Claim(UMockdevIoctlClient* client, int& error)
    {
        int open = printer_.OpenResult();
        if (open == UsbErrorBusy)
            return Fail(error, EBUSY);
        if (open == UsbErrorAccess)
            return Fail(error, EACCES);
        if (open == UsbErrorNoDevice)
            return Fail(error, ENODEV);
        if (Holder() == Driver::Usbfs)
            return owner_ == client ? 0 : Fail(error, EBUSY);
        if (host().Claim() != UsbOk)
            return Fail(error, EBUSY);  // the kernel driver holds it
        owner_ = client;
        return 0;
    }

    void ReleaseClaim(bool reattach)
    {
        host().Release();
        if (reattach)
            host().Reattach();
        owner_ = nullptr;
        altSetting_ = 0;
    }

    bool EndpointActive(uint8_t endpoint) const
    {
        if (endpoint == OutEndpoint)
            return true;
        const std::vector<uint8_t>& ins = options_.bulkInEndpoints;
        if (std::find(ins.begin(), ins.end(), endpoint) != ins.end())
            return !options_.unidirectionalFirst || altSetting_ == 1;
        return false;
    }
    bool AnswersOn(uint8_t endpoint) const
    {
        return !options_.bulkInEndpoints.empty() && endpoint == options_.bulkInEndpoints.front();
    }

    static int StatusOf(TransferOutcome outcome, int failure)
    {
        switch (outcome) {
        case TransferOutcome::Done: return 0;
        case TransferOutcome::Failed: return -failure;
        case TransferOutcome::NoDevice: return -ENODEV;
        case TransferOutcome::Timeout: return 0;
        }
        return -EIO;
    }

    long Submit(UMockdevIoctlClient* client, int& error)
    {
        UMockdevIoctlData* urbData = nullptr;
        uint8_t* raw = Argument(client, sizeof(usbdevfs_urb), &urbData);
        if (!raw)
            return Fail(error, EFAULT);
        auto* urb = reinterpret_cast<usbdevfs_urb*>(raw);
        if (urb->buffer_length < 0) {
            g_object_unref(urbData);
            return Fail(error, EINVAL);
        }
        std::size_t length = static_cast<std::size_t>(urb->buffer_length);
        uint8_t* buffer = nullptr;
        if (length > 0) {
            GError* resolveError = nullptr;
            UMockdevIoctlData* bufferData =
                umockdev_ioctl_data_resolve(urbData, offsetof(usbdevfs_urb, buffer), length, &resolveError);
            g_clear_error(&resolveError);
            if (!bufferData) {
                g_object_unref(urbData);
                return Fail(error, EFAULT);
            }
            buffer = bufferData->data;
            g_object_unref(bufferData);  // the URB data keeps it
        }

        TransferResult result;
        int failure = EIO;
        if (urb->type == USBDEVFS_URB_TYPE_BULK) {
            if (Holder() != Driver::Usbfs || owner_ != client || !EndpointActive(urb->endpoint)) {
                g_object_unref(urbData);
                return Fail(error, Holder() == Driver::Usbfs && owner_ != client ? EBUSY : ENOENT);
            }
            if ((urb->endpoint & 0x80) && !AnswersOn(urb->endpoint)) {
                failure = EPIPE;  // a bulk IN endpoint the printer does not answer on stalls
                result = {TransferOutcome::Failed, 0};
            } else if (urb->endpoint & 0x80) {
                result = printer_.BulkIn(buffer, length);
            } else {
                static const uint8_t none = 0;
                result = printer_.BulkOut(buffer ? buffer : &none, length);
                if (result.outcome == TransferOutcome::Done)
                    TapOut(buffer ? buffer : &none, length);
            }
        } else if (urb->type == USBDEVFS_URB_TYPE_CONTROL && length >= 8) {
            failure = EPIPE;  // a control request the printer refuses stalls
            host().CountControlRequest();
            result = Control(buffer, length);
        } else {
            g_object_unref(urbData);
            return Fail(error, EINVAL);
        }

        Urb pending;
        pending.client = client;
        pending.data = urbData;
        pending.clientAddress = urbData->client_addr;
        pending.endpoint = urb->type == USBDEVFS_URB_TYPE_BULK ? urb->endpoint : 0;
        pending.submitted = std::chrono::steady_clock::now();
        if (result.outcome != TransferOutcome::Timeout) {
            urb->status = StatusOf(result.outcome, failure);
            urb->actual_length = result.outcome == TransferOutcome::Done ? result.transferred : 0;
            pending.done = true;
        }
        urbs_.push_back(pending);
        UpdateSignal();
        return 0;
    }

    TransferResult Control(uint8_t* buffer, std::size_t length)
    {
        uint8_t requestType = buffer[0];
        uint8_t request = buffer[1];
        uint16_t value = uint16_t(buffer[2] | (buffer[3] << 8));
        uint16_t index = uint16_t(buffer[4] | (buffer[5] << 8));
        uint16_t wLength = uint16_t(buffer[6] | (buffer[7] << 8));
        std::size_t room = std::min<std::size_t>(wLength, length - 8);
        uint8_t* data = buffer + 8;
        if (requestType == 0xA1 && request == 0) {  // printer class GET_DEVICE_ID
            TransferResult result = printer_.DeviceIdRequest(data, room, -1, value, index);
            // Addressed to another interface: the printer interface does not see it.
            if ((index >> 8) != options_.interfaceNumber && result.outcome == TransferOutcome::Done)
                return {TransferOutcome::Failed, 0};
            return result;
        }
        if (requestType == 0xA1 && request == 1 && room >= 1) {  // GET_PORT_STATUS: selected, no error
            if (!Present())
                return {TransferOutcome::NoDevice, 0};
            data[0] = 0x18;
            return {TransferOutcome::Done, 1};
        }
        if (requestType == 0x21 && request == 2)  // SOFT_RESET
            return {Present() ? TransferOutcome::Done : TransferOutcome::NoDevice, 0};
        if (requestType == 0x80 && request == 6) {  // GET_DESCRIPTOR
            std::vector<uint8_t> descriptor;
            uint8_t type = uint8_t(value >> 8);
            uint8_t index = uint8_t(value);
            if (type == 1)
                descriptor = DeviceDescriptor(0, options_.vendorId, options_.productId, true);
            else if (type == 2 && index == 0)
                descriptor = PrinterConfiguration(options_);
            else if (type == 3 && index == 0)
                descriptor = {4, 3, 0x09, 0x04};
            else if (type == 3 && index == 1)
                descriptor = StringDescriptor(options_.manufacturer);
            else if (type == 3 && index == 2)
                descriptor = StringDescriptor(options_.product);
            else if (type == 3 && index == 3)
                descriptor = StringDescriptor(printer_.Config().serialNumber);
            if (!descriptor.empty()) {
                std::size_t n = std::min(room, descriptor.size());
                std::memcpy(data, descriptor.data(), n);
                return {TransferOutcome::Done, static_cast<int>(n)};
            }
        }
        return {TransferOutcome::Failed, 0};
    }

    long Discard(UMockdevIoctlClient* client, int& error)
    {
        // DISCARDURB carries the client's URB address itself.
        UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
        gulong address = 0;
        if (arg->data_len >= static_cast<gint>(sizeof address))
            std::memcpy(&address, arg->data, sizeof address);
        for (Urb& urb : urbs_) {
            if (urb.client != client || urb.clientAddress != address)
                continue;
            if (urb.done)
                return Fail(error, EINVAL);  // completed already: to be reaped as it is
            auto afterMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - urb.submitted);
            discarded_.push_back({urb.endpoint, static_cast<long>(afterMs.count())});
            auto* raw = reinterpret_cast<usbdevfs_urb*>(urb.data->data);
            raw->status = -ENOENT;
            raw->actual_length = 0;
            urb.done = true;
            UpdateSignal();
            return 0;
        }
        return Fail(error, EINVAL);
    }

    long Reap(UMockdevIoctlClient* client, int& error)
    {
        auto it = std::find_if(urbs_.begin(), urbs_.end(),
                               [&](const Urb& urb) { return urb.client == client && urb.done; });
        if (it == urbs_.end())
            return Fail(error, Present() ? EAGAIN : ENODEV);
        UMockdevIoctlData* slot = nullptr;
        if (!Argument(client, sizeof(void*), &slot))
            return Fail(error, EFAULT);
        // The client's pointer now points at its URB, which goes back with
        // status, length and (IN) data when this ioctl completes.
        umockdev_ioctl_data_set_ptr(slot, 0, it->data);
        g_object_unref(slot);
        g_object_unref(it->data);
        urbs_.erase(it);
        UpdateSignal();
        return 0;
    }

    void UpdateSignal()
    {
        bool ready = std::any_of(urbs_.begin(), urbs_.end(), [](const Urb& urb) { return urb.done; });
        if (ready)
            signal_->Ready();
        else
            signal_->Block();
    }

    void TapOut(const uint8_t* data, std::size_t length);

    UmockdevPrinterBed::Impl& bed_;
    PrinterEmulator& printer_;
    UmockdevPrinterOptions options_;
    std::string node_;
    std::unique_ptr<ReapSignal> signal_;
    UMockdevIoctlBase* handler_ = nullptr;

    mutable std::mutex mutex_;
    std::vector<UMockdevIoctlClient*> clients_;  // referenced
    std::deque<Urb> urbs_;
    UMockdevIoctlClient* owner_ = nullptr;
    unsigned altSetting_ = 0;
    std::vector<DiscardedUrb> discarded_;
};

}  // namespace

struct UmockdevPrinterBed::Impl {
    UMockdevTestbed* bed = nullptr;
    std::string root;
    std::string hubPath;
    std::vector<std::unique_ptr<EmulatedUsbDevice>> devices;
    std::vector<std::string> nodes;
    int added = 0;
    mutable std::mutex tapMutex;
    OutTap tap;

    void Tap(const uint8_t* data, std::size_t length)
    {
        std::lock_guard lock(tapMutex);
        if (tap)
            tap(data, length);
    }
};

void EmulatedUsbDevice::TapOut(const uint8_t* data, std::size_t length)
{
    bed_.Tap(data, length);
}

UmockdevPrinterBed::UmockdevPrinterBed() : impl_(std::make_unique<Impl>())
{
    impl_->bed = umockdev_testbed_new();
    gchar* root = umockdev_testbed_get_root_dir(impl_->bed);
    impl_->root = root;
    g_free(root);

    // The root hub of bus 1, so that printers have a port path.
    gchar* hub = umockdev_testbed_add_device(
        impl_->bed, "usb", "usb1", nullptr,
        // attributes
        "busnum", "1", "devnum", "1", "bConfigurationValue", "1", "bNumConfigurations", "1", "bNumInterfaces", " 1",
        "speed", "480", "idVendor", "1d6b", "idProduct", "0002", "bDeviceClass", "09", "maxchild", "8", "devpath", "0",
        "version", " 2.00", "dev", "189:0", nullptr,
        // properties
        "DEVNAME", "/dev/bus/usb/001/001", "DEVTYPE", "usb_device", "BUSNUM", "001", "DEVNUM", "001", "MAJOR", "189",
        "MINOR", "0", "PRODUCT", "1d6b/2/100", "TYPE", "9/0/1", nullptr);
    if (!hub)
        throw std::runtime_error("umockdev_testbed_add_device failed for the root hub");
    impl_->hubPath = hub;
    g_free(hub);
    std::vector<uint8_t> descriptors = DeviceDescriptor(9, 0x1d6b, 0x0002, false);
    std::vector<uint8_t> config = HubConfiguration();
    descriptors.insert(descriptors.end(), config.begin(), config.end());
    SetBinary(impl_->bed, impl_->hubPath, "descriptors", descriptors);
}

UmockdevPrinterBed::~UmockdevPrinterBed()
{
    // Stop serving first: the testbed's worker thread calls into the devices.
    for (auto& device : impl_->devices)
        device->Detach();
    if (impl_->bed)
        g_object_unref(impl_->bed);
    impl_->devices.clear();
}

const std::string& UmockdevPrinterBed::Root() const
{
    return impl_->root;
}

bool UmockdevPrinterBed::Add(PrinterEmulator& printer, const UmockdevPrinterOptions& options)
{
    if (printer.Faults().absent)
        return false;
    // Adding a device sends an "add" uevent, which in a preloaded process
    // finds the device through UMOCKDEV_DIR: another testbed of this process
    // may have moved it.
    const char* current = std::getenv("UMOCKDEV_DIR");
    if (!current || impl_->root != current)
        ::setenv("UMOCKDEV_DIR", impl_->root.c_str(), 1);
    int port = ++impl_->added;
    int address = port + 1;
    std::string name = "1-" + std::to_string(port);
    std::string node = "/dev/bus/usb/001/" + Three(address);
    std::string vendor = Hex4(options.vendorId);
    std::string product = Hex4(options.productId);
    std::string serial = printer.Config().serialNumber;
    std::string busnum = "1", devnum = std::to_string(address), devpath = std::to_string(port);
    std::string dev = "189:" + std::to_string(address - 1);
    std::string minor = std::to_string(address - 1);
    std::string productProperty = std::to_string(options.vendorId) + "/" + std::to_string(options.productId) + "/100";
    {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%x/%x/100", options.vendorId, options.productId);
        productProperty = buffer;
    }
    std::string numberProperty = Three(address);
    std::string interfaceCount = " " + std::to_string(options.interfaceNumber + 1);

    const char* attributes[] = {"busnum", busnum.c_str(), "devnum", devnum.c_str(), "bConfigurationValue", "1",
                                "bNumConfigurations", "1", "bNumInterfaces", interfaceCount.c_str(), "speed", "480",
                                "idVendor", vendor.c_str(), "idProduct", product.c_str(), "bDeviceClass", "00",
                                "manufacturer", options.manufacturer.c_str(), "product", options.product.c_str(),
                                "serial", serial.c_str(), "devpath", devpath.c_str(), "version", " 2.00",
                                "maxchild", "0", "dev", dev.c_str(), nullptr};
    const char* properties[] = {"DEVNAME", node.c_str(), "DEVTYPE", "usb_device", "BUSNUM", "001",
                                "DEVNUM", numberProperty.c_str(), "MAJOR", "189", "MINOR", minor.c_str(),
                                "PRODUCT", productProperty.c_str(), "TYPE", "0/0/0", "ID_VENDOR_ID", vendor.c_str(),
                                "ID_MODEL_ID", product.c_str(), nullptr};
    // Nested by name, not through the parent argument: add_devicev checks a
    // parent with a plain stat that only the preload redirects, and the
    // launcher that owns the testbed does not run under the preload.
    std::string nestedName = "usb1/" + name;
    gchar* sysPath = umockdev_testbed_add_devicev(impl_->bed, "usb", nestedName.c_str(), nullptr,
                                                  const_cast<gchar**>(attributes), const_cast<gchar**>(properties));
    if (!sysPath)
        throw std::runtime_error("umockdev_testbed_add_devicev failed for " + name);
    std::string devicePath = sysPath;
    g_free(sysPath);
    std::vector<uint8_t> descriptors = DeviceDescriptor(0, options.vendorId, options.productId, true);
    std::vector<uint8_t> config = PrinterConfiguration(options);
    descriptors.insert(descriptors.end(), config.begin(), config.end());
    SetBinary(impl_->bed, devicePath, "descriptors", descriptors);

    // The interface, as the kernel shows it (libusb reads the descriptors instead).
    std::string interfaceNumber = Three(options.interfaceNumber).substr(1);
    std::string interfaceName = name + ":1." + std::to_string(options.interfaceNumber);
    std::string endpointCount = "0" + std::to_string(options.unidirectionalFirst ? 1 : 1 + options.bulkInEndpoints.size());
    const char* interfaceAttributes[] = {"bInterfaceNumber", interfaceNumber.c_str(), "bAlternateSetting", " 0",
                                         "bInterfaceClass", "07", "bInterfaceSubClass", "01",
                                         "bInterfaceProtocol", options.unidirectionalFirst ? "01" : "02",
                                         "bNumEndpoints", endpointCount.c_str(), nullptr};
    const char* interfaceProperties[] = {"DEVTYPE", "usb_interface", "INTERFACE", "7/1/2", nullptr};
    std::string nestedInterfaceName = nestedName + "/" + interfaceName;
    gchar* interfacePath =
        umockdev_testbed_add_devicev(impl_->bed, "usb", nestedInterfaceName.c_str(), nullptr,
                                     const_cast<gchar**>(interfaceAttributes), const_cast<gchar**>(interfaceProperties));
    g_free(interfacePath);

    auto device = std::make_unique<EmulatedUsbDevice>(*impl_, printer, options, node);
    device->Attach(impl_->bed, impl_->root + node);
    impl_->devices.push_back(std::move(device));
    impl_->nodes.push_back(node);
    return true;
}

int UmockdevPrinterBed::Count() const
{
    return static_cast<int>(impl_->devices.size());
}

std::string UmockdevPrinterBed::DeviceNode(int index) const
{
    return impl_->nodes.at(static_cast<std::size_t>(index));
}

void UmockdevPrinterBed::SetOutTap(OutTap tap)
{
    std::lock_guard lock(impl_->tapMutex);
    impl_->tap = std::move(tap);
}

int UmockdevPrinterBed::ClaimedInterfaces() const
{
    int n = 0;
    for (const auto& device : impl_->devices)
        n += device->Claimed();
    return n;
}

std::vector<DiscardedUrb> UmockdevPrinterBed::Discarded() const
{
    std::vector<DiscardedUrb> all;
    for (const auto& device : impl_->devices) {
        std::vector<DiscardedUrb> some = device->Discarded();
        all.insert(all.end(), some.begin(), some.end());
    }
    return all;
}

int UmockdevPrinterBed::UrbsInFlight() const
{
    int n = 0;
    for (const auto& device : impl_->devices)
        n += device->InFlight();
    return n;
}

void ApplyUmockdevEnvironment(const std::string& root)
{
    const std::string preload = "libumockdev-preload.so.0";
    const char* existing = std::getenv("LD_PRELOAD");
    std::string value = preload;
    if (existing && *existing) {
        std::string current = existing;
        if (current.find(preload) != std::string::npos)
            value = current;
        else
            value += ":" + current;
    }
    ::setenv("LD_PRELOAD", value.c_str(), 1);
    ::setenv("UMOCKDEV_DIR", root.c_str(), 1);
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::string options = asan ? asan : "";
    if (options.find("verify_asan_link_order") == std::string::npos) {
        if (!options.empty())
            options += ":";
        options += "verify_asan_link_order=0";
    }
    ::setenv("ASAN_OPTIONS", options.c_str(), 1);
}
