/*
 * Checks the serial number's length, and writes and reads dotted IPv4 addresses in the single form
 * the send uses.
 */
#include "params/SettingRules.h"

#include <cstdio>

namespace vantrel::params {

bool SerialNumberFits(const std::string& serialNumber)
{
    // size() counts bytes, so text with multi-byte characters reaches the limit with fewer than 16
    // characters.
    return serialNumber.size() <= SerialNumberLimit;
}

std::string DottedAddress(uint8_t f0, uint8_t f1, uint8_t f2, uint8_t f3)
{
    char text[16];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", f0, f1, f2, f3);
    return text;
}

std::optional<std::string> ParseDottedAddress(const std::string& text)
{
    uint8_t fields[4] = {};
    std::size_t at = 0;
    for (int field = 0; field < 4; ++field) {
        if (field > 0) {
            if (at >= text.size() || text[at] != '.')
                return std::nullopt;
            ++at;
        }
        unsigned value = 0;
        std::size_t digits = 0;
        // Three digits at most per field: "1234.0.0.1" stops after "123" and then fails for lack
        // of a dot, while "256" fails the range check.
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 3) {
            value = value * 10 + unsigned(text[at] - '0');
            ++at;
            ++digits;
        }
        if (digits == 0 || value > 255)
            return std::nullopt;
        fields[field] = static_cast<uint8_t>(value);
    }
    if (at != text.size())
        return std::nullopt;
    return DottedAddress(fields[0], fields[1], fields[2], fields[3]);
}

}  // namespace vantrel::params
