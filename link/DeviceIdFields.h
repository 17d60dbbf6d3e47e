#pragma once
// What people want from an IEEE 1284 device identification: maker, model and
// serial number.
#include <optional>
#include <string>

namespace vantrel::link {

struct DeviceIdFields {
    std::optional<std::string> manufacturer;  // MFG or MANUFACTURER
    std::optional<std::string> model;         // MDL or MODEL
    std::optional<std::string> serial;        // SN, SERN or SERIALNUMBER
};

// Reads the KEY:value; pairs of an IEEE 1284 device identification; keys in
// any letter case, blanks around them ignored, the first of each kind taken.
DeviceIdFields ParseDeviceId(const std::string& deviceId);

}  // namespace vantrel::link
