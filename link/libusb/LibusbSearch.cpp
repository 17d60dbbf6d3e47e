/*
 * Lists the printer-class USB interfaces that libusb can see, and caches the result so it is
 * rebuilt only when the device list changes. Enumeration::Refresh fetches the device list through
 * DeviceList and compares it pointer by pointer with the devices it last referenced. Only on a
 * difference does it drop its old references, reference the new devices, and rebuild found_ with
 * Scan and NoteSharing. Each Found holds its own device reference. Search hands the caller copies
 * carrying extra references that the caller must pass to Release, while Interfaces copies only the
 * info. Pointers returned by Find stay valid only until a Refresh rescans.
 */
#include "link/libusb/LibusbSearch.h"

#include <algorithm>
#include <tuple>

#include "link/libusb/HostPrinterDriver.h"

namespace vantrel::link::libusb {

// libusb and UsbResult share their numbering; anything UsbResult does not
// name becomes UsbErrorOther.
UsbResult ToUsbResult(int libusbResult)
{
    // Counts and LIBUSB_SUCCESS are non-negative and all map to UsbOk.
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

namespace {

// The alternate setting the protocol speaks on: the bidirectional one.
constexpr uint8_t BidirectionalProtocol = 2;

// Owns the array from libusb_get_device_list; freeing it with the unref flag set drops the list's
// own reference on each device, which is why Refresh and Scan take references of their own. On
// failure the count stays 0.
class DeviceList {
public:
    explicit DeviceList(libusb_context* ctx)
    {
        // n is the number of devices, or a negative libusb error.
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

// Example: bus 1, ports {2,3}, configuration value 1, interface 0 gives "usb:1-2.3:1.0"; with no
// ports and address 5 it gives "usb:1-a5:1.0".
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

// Keeps the first bulk OUT and the first bulk IN endpoint address of the alternate setting;
// interrupt and isochronous endpoints are skipped, and a direction with no bulk endpoint stays 0.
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
        // A negative result from libusb_get_port_numbers is clamped to an empty port chain, so
        // PathText falls back to the device address.
        uint8_t portBuffer[16];
        int portCount = libusb_get_port_numbers(device, portBuffer, sizeof portBuffer);
        std::vector<uint8_t> ports(portBuffer, portBuffer + std::max(portCount, 0));
        uint8_t bus = libusb_get_bus_number(device);
        uint8_t address = libusb_get_device_address(device);
        // c is the configuration index that libusb_get_config_descriptor takes;
        // bConfigurationValue is kept separately for the path and the sort key.
        for (uint8_t c = 0; c < descriptor.bNumConfigurations; ++c) {
            libusb_config_descriptor* config = nullptr;
            if (libusb_get_config_descriptor(device, c, &config) != LIBUSB_SUCCESS || !config)
                continue;
            for (int i = 0; i < config->bNumInterfaces; ++i) {
                const libusb_interface& interface = config->interface[i];
                const libusb_interface_descriptor* chosen = nullptr;
                // Takes the first printer alternate setting but prefers a bidirectional one: with
                // alternates of protocol 1 and then 2, the second is chosen and the search stops.
                for (int a = 0; a < interface.num_altsetting; ++a) {
                    const libusb_interface_descriptor& alt = interface.altsetting[a];
                    if (!IsProtocolPrinterInterface(alt.bInterfaceClass, alt.bInterfaceSubClass,
                                                    alt.bInterfaceProtocol))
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
                // Example: bus 1, address 7 gives 0x0107 (263). Find matches on it together with
                // the path, so a device that reappears at the same port under a new address no
                // longer matches an old PrinterInterfaceInfo.
                entry.info.deviceGeneration = (uint32_t(bus) << 8) | address;
                entry.info.path = PathText(bus, ports, address, entry.configValue, chosen->bInterfaceNumber);
                FindEndpoints(*chosen, entry.outEndpoint, entry.inEndpoint);
                entry.info.busNumber = bus;
                entry.info.deviceAddress = address;
                if (entry.outEndpoint)
                    entry.info.bulkOutEndpoint = entry.outEndpoint;
                if (entry.inEndpoint)
                    entry.info.bulkInEndpoint = entry.inEndpoint;
                // This reference keeps the device alive after DeviceList frees its list; Release
                // drops it.
                entry.device = libusb_ref_device(device);
                found.push_back(std::move(entry));
            }
            libusb_free_config_descriptor(config);
        }
    }
    // Port chains compare lexicographically, so {1} sorts before {1,2}; stable_sort keeps scan
    // order among entries with equal keys.
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        return std::tie(a.busNumber, a.ports, a.configValue, a.info.interfaceNumber) <
               std::tie(b.busNumber, b.ports, b.configValue, b.info.interfaceNumber);
    });
}

// Identity must hold in the same order as well; a reordered list counts as changed and causes a
// full rescan.
bool SameDevices(const std::vector<libusb_device*>& devices, const DeviceList& list)
{
    if (list.Count() != devices.size())
        return false;
    for (std::size_t d = 0; d < list.Count(); ++d) {
        if (list[d] != devices[d])
            return false;
    }
    return true;
}

// Where each interface stands beside the rest of the host, as the search
// found it. A device may be exported without leaving libusb's list: a claim
// looks again (LibusbBus), so this costs no system call per request.
void NoteSharing(std::vector<Found>& found)
{
    // Runs once per rescan, not per Search, so sharing reflects the moment the list last changed.
    for (Found& entry : found)
        entry.info.sharing =
            HostPrinterDriver(entry.busNumber, entry.ports, entry.configValue, entry.info.interfaceNumber).Sharing();
}
}  // namespace

// The null written to each device makes a second Release on the same entries harmless even before
// the clear.
void Release(std::vector<Found>& found)
{
    for (Found& entry : found) {
        if (entry.device)
            libusb_unref_device(entry.device);
        entry.device = nullptr;
    }
    found.clear();
}

UsbResult Enumeration::Search(libusb_context* ctx, std::vector<Found>& found)
{
    found.clear();
    UsbResult r = Refresh(ctx);
    if (r != UsbOk)
        return r;
    // The copy shares the cached device pointers, so each one gets one more reference for the
    // caller; the cache keeps its own.
    found = found_;
    for (Found& entry : found)
        libusb_ref_device(entry.device);
    return UsbOk;
}

UsbResult Enumeration::Interfaces(libusb_context* ctx, std::vector<PrinterInterfaceInfo>& out)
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

UsbResult Enumeration::Refresh(libusb_context* ctx)
{
    // When listing fails, the error is returned and the previous cache stays as it was.
    DeviceList list(ctx);
    if (list.Result() != UsbOk)
        return list.Result();
    if (!SameDevices(devices_, list)) {
        // Old references are dropped before new ones are taken; devices_ is filled before Scan so
        // that the next comparison sees this list.
        Forget();
        for (std::size_t d = 0; d < list.Count(); ++d)
            devices_.push_back(libusb_ref_device(list[d]));
        Scan(list, found_);
        NoteSharing(found_);
    }
    return UsbOk;
}

void Enumeration::Forget()
{
    Release(found_);
    for (libusb_device* device : devices_)
        libusb_unref_device(device);
    devices_.clear();
}

// Returns a pointer into found_, valid until the next Refresh that finds a changed list; a match
// needs both path and generation.
const Found* Enumeration::Find(const PrinterInterfaceInfo& which) const
{
    for (const Found& entry : found_) {
        if (entry.info.path == which.path && entry.info.deviceGeneration == which.deviceGeneration)
            return &entry;
    }
    return nullptr;
}

}  // namespace vantrel::link::libusb
