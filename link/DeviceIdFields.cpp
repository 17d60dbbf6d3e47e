/*
 * Splits an IEEE 1284 device ID at each ';' into KEY:value pairs and picks out maker, model and
 * serial number. Keys are matched by a trimmed, upper-cased copy; values are kept exactly as
 * written.
 */
#include "link/DeviceIdFields.h"

#include <algorithm>
#include <cctype>

namespace vantrel::link {

namespace {
// The key of a pair: blanks around it dropped, in capitals.
std::string KeyOf(const std::string& text)
{
    // Only spaces are trimmed, not tabs or line breaks, and a key made only of spaces becomes
    // empty.
    std::size_t first = text.find_first_not_of(' ');
    std::size_t last = text.find_last_not_of(' ');
    std::string key = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return key;
}
}  // namespace

DeviceIdFields ParseDeviceId(const std::string& deviceId)
{
    DeviceIdFields fields;
    std::size_t at = 0;
    while (at < deviceId.size()) {
        std::size_t end = deviceId.find(';', at);
        if (end == std::string::npos)
            end = deviceId.size();
        std::string pair = deviceId.substr(at, end - at);
        // The last pair may lack its ';': end is then the size, and end + 1 ends the loop.
        at = end + 1;
        std::size_t colon = pair.find(':');
        // Empty pairs, such as those from ";;", and pairs with no colon are skipped.
        if (colon == std::string::npos)
            continue;
        std::string key = KeyOf(pair.substr(0, colon));
        // The value is not trimmed and may hold further colons, since only the first colon splits
        // the pair.
        std::string value = pair.substr(colon + 1);
        std::optional<std::string>* field = nullptr;
        if (key == "MFG" || key == "MANUFACTURER")
            field = &fields.manufacturer;
        else if (key == "MDL" || key == "MODEL")
            field = &fields.model;
        else if (key == "SN" || key == "SERN" || key == "SERIALNUMBER")
            field = &fields.serial;
        // The first pair of each kind is kept, even if its value is empty. For example,
        // "MFG:A;MANUFACTURER:B" gives the manufacturer "A". Unknown keys are ignored.
        if (field && !*field)
            *field = value;
    }
    return fields;
}

}  // namespace vantrel::link
