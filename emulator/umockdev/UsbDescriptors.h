#pragma once
// The USB descriptors of the presented devices: the printer (device,
// configuration, strings) and the root hub it hangs off.
#include <cstdint>
#include <string>
#include <vector>

#include "emulator/umockdev/UmockdevPrinter.h"

namespace vantrel::emulator::umockdev {

constexpr uint8_t ConfigurationValue = 1;

std::vector<uint8_t> DeviceDescriptor(uint8_t deviceClass, uint16_t vendor, uint16_t product, bool strings);
// One configuration; the printer-class interface, after vendor-specific
// interfaces without endpoints when its number is not 0.
std::vector<uint8_t> PrinterConfiguration(const UmockdevPrinterOptions& options);
std::vector<uint8_t> HubConfiguration();
std::vector<uint8_t> StringDescriptor(const std::string& text);

// The device descriptor followed by the configuration, as sysfs shows them
// in "descriptors".
std::vector<uint8_t> PrinterSysfsDescriptors(const UmockdevPrinterOptions& options);
std::vector<uint8_t> HubSysfsDescriptors();

// The answer to GET_DESCRIPTOR(type, index) from the printer; empty when it
// has no such descriptor.
std::vector<uint8_t> RequestedDescriptor(const UmockdevPrinterOptions& options, const std::string& serialNumber,
                                         uint8_t type, uint8_t index);

}  // namespace vantrel::emulator::umockdev
