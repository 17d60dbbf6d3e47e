/*
 * Builds the raw USB descriptor bytes of the presented devices: device descriptors, one
 * configuration each with its interfaces and endpoints, and string descriptors. The sysfs
 * "descriptors" attribute of the printer and the root hub is a device descriptor followed by its
 * configuration, and RequestedDescriptor answers GET_DESCRIPTOR from the same builders, so both
 * views agree. Each multi-byte field goes through Put16 in little-endian order, and a
 * configuration's total length is written only after all its interfaces and endpoints have been
 * appended.
 */
#include "emulator/umockdev/UsbDescriptors.h"

#include <algorithm>

namespace vantrel::emulator::umockdev {
namespace {

// Low byte first: 0x0200 becomes 00 02.
void Put16(std::vector<uint8_t>& out, uint16_t value)  // USB fields are little-endian
{
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

// A 7-byte endpoint descriptor (type 5); callers pass attributes 2 for bulk and 3 for interrupt.
void Endpoint(std::vector<uint8_t>& out, uint8_t address, uint8_t attributes, uint16_t maxPacket, uint8_t interval)
{
    out.insert(out.end(), {7, 5, address, attributes});
    Put16(out, maxPacket);
    out.push_back(interval);
}

// wTotalLength sits at bytes 2 and 3 and covers every byte appended so far, so this has to be the
// last step of a configuration builder.
void SetTotalLength(std::vector<uint8_t>& configuration)
{
    configuration[2] = uint8_t(configuration.size());
    configuration[3] = uint8_t(configuration.size() >> 8);
}

}  // namespace

std::vector<uint8_t> DeviceDescriptor(uint8_t deviceClass, uint16_t vendor, uint16_t product, bool strings)
{
    std::vector<uint8_t> d = {18, 1};
    Put16(d, 0x0200);                      // bcdUSB
    // bDeviceProtocol is 1 only for the hub class (9); bMaxPacketSize0 is 64.
    d.insert(d.end(), {deviceClass, 0, deviceClass == 9 ? uint8_t(1) : uint8_t(0), 64});
    Put16(d, vendor);
    Put16(d, product);
    Put16(d, 0x0100);                      // bcdDevice
    // With strings, manufacturer, product and serial sit at indexes 1, 2 and 3, the ones
    // RequestedDescriptor serves; without them, 0 means none. The last byte is the single
    // configuration.
    d.insert(d.end(), {uint8_t(strings ? 1 : 0), uint8_t(strings ? 2 : 0), uint8_t(strings ? 3 : 0), 1});
    return d;
}

std::vector<uint8_t> PrinterConfiguration(const UmockdevPrinterOptions& options)
{
    const uint8_t printer = options.interfaceNumber;
    // bNumInterfaces is the printer's number plus one, because every interface below it is emitted
    // as well; bytes 2 and 3 stay 0 until SetTotalLength. Example: interfaceNumber 1 with the
    // default endpoints gives 9 + 9 + 9 + 7 + 7 = 41 bytes.
    std::vector<uint8_t> c = {9, 2, 0, 0, uint8_t(printer + 1), ConfigurationValue, 0, 0xC0, 1};
    for (uint8_t other = 0; other < printer; ++other) {
        if (!options.ippOverUsbBelow) {
            c.insert(c.end(), {9, 4, other, 0, 0, 0xFF, 0xFF, 0xFF, 0});
            continue;
        }
        // IPP-over-USB interface (class 7, subclass 1, protocol 4) with a bulk OUT and a bulk IN
        // of its own, numbered from 0x0A and 0x8A upwards so that they do not collide across
        // interfaces.
        c.insert(c.end(), {9, 4, other, 0, 2, 7, 1, 4, 0});
        Endpoint(c, uint8_t(0x0A + other), 2, 512, 0);
        Endpoint(c, uint8_t(0x8A + other), 2, 512, 0);
    }
    const uint8_t outs = uint8_t(options.bulkOutEndpoints.size());
    const uint8_t endpoints = uint8_t(outs + options.bulkInEndpoints.size());
    if (options.unidirectionalFirst) {
        // Setting 0 counts only the OUT endpoints and lists them at once; the header of setting 1
        // follows, and the shared loops below give it its OUT and IN endpoints.
        c.insert(c.end(), {9, 4, printer, 0, outs, 7, 1, 1, 0});
        for (uint8_t out : options.bulkOutEndpoints)
            Endpoint(c, out, 2, 512, 0);
        c.insert(c.end(), {9, 4, printer, 1, endpoints, 7, 1, 2, 0});
    } else {
        c.insert(c.end(), {9, 4, printer, 0, endpoints, 7, 1, 2, 0});
    }
    for (uint8_t out : options.bulkOutEndpoints)
        Endpoint(c, out, 2, 512, 0);
    for (uint8_t in : options.bulkInEndpoints)
        Endpoint(c, in, 2, 512, 0);
    SetTotalLength(c);
    return c;
}

std::vector<uint8_t> HubConfiguration()
{
    // Root hub: one interface of class 9 with a single interrupt IN endpoint (0x81, 4-byte
    // packets, interval 12), 25 bytes in total.
    std::vector<uint8_t> c = {9, 2, 0, 0, 1, 1, 0, 0xE0, 0};
    c.insert(c.end(), {9, 4, 0, 0, 1, 9, 0, 0, 0});
    Endpoint(c, 0x81, 3, 4, 12);
    SetTotalLength(c);
    return c;
}

std::vector<uint8_t> StringDescriptor(const std::string& text)
{
    // bLength is 2 + 2 per character, with at most 126 characters so that it fits in a byte. Each
    // byte of text becomes one 16-bit unit: "hi" gives 6, 3, 'h', 0, 'i', 0.
    std::vector<uint8_t> s = {uint8_t(2 + 2 * std::min<std::size_t>(text.size(), 126)), 3};
    for (std::size_t i = 0; i < text.size() && i < 126; ++i)
        Put16(s, uint8_t(text[i]));
    return s;
}

std::vector<uint8_t> PrinterSysfsDescriptors(const UmockdevPrinterOptions& options)
{
    std::vector<uint8_t> descriptors = DeviceDescriptor(0, options.vendorId, options.productId, true);
    std::vector<uint8_t> config = PrinterConfiguration(options);
    descriptors.insert(descriptors.end(), config.begin(), config.end());
    return descriptors;
}

std::vector<uint8_t> HubSysfsDescriptors()
{
    std::vector<uint8_t> descriptors = DeviceDescriptor(9, 0x1d6b, 0x0002, false);
    std::vector<uint8_t> config = HubConfiguration();
    descriptors.insert(descriptors.end(), config.begin(), config.end());
    return descriptors;
}

std::vector<uint8_t> RequestedDescriptor(const UmockdevPrinterOptions& options, const std::string& serialNumber,
                                         uint8_t type, uint8_t index)
{
    if (type == 1)
        return DeviceDescriptor(0, options.vendorId, options.productId, true);
    if (type == 2 && index == 0)
        return PrinterConfiguration(options);
    if (type == 3) {
        switch (index) {
        // String index 0 lists the supported languages, here one.
        case 0: return {4, 3, 0x09, 0x04};  // English (United States)
        case 1: return StringDescriptor(options.manufacturer);
        case 2: return StringDescriptor(options.product);
        case 3: return StringDescriptor(serialNumber);
        default: break;
        }
    }
    // Other configuration indexes, string indexes and descriptor types get an empty answer.
    return {};
}

}  // namespace vantrel::emulator::umockdev
