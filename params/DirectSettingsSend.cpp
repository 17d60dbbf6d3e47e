#include "params/DirectSettingsSend.h"

#include <cstdio>

#include "maa/MaaSession.h"
#include "params/InformationQueries.h"

namespace {
void SendSetCommand(MaaSession& session, const char* key, const std::string& value, const StepObserver& observe)
{
    // The value is inserted unchanged; only the edit's 16-character limit and
    // the address fields' range bound it, so the command always fits.
    int32_t length = session.ComposeCommand(FlashCall(key, value));
    if (length > 0)
        session.SendScript(length);
    ReportStep(observe, key);
}
}  // namespace

bool SerialNumberFits(const std::string& serialNumber)
{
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

void SendDirectSettings(MaaSession& session, const DirectSettings& settings, const StepObserver& observe)
{
    session.MAAStart();
    ReportStep(observe, "MAAStart");
    if (settings.serialNumber)
        SendSetCommand(session, "SET_SerialNumber", *settings.serialNumber, observe);
    if (settings.ipAddress)
        SendSetCommand(session, "SET_IP_Address", *settings.ipAddress, observe);
    if (settings.gateway)
        SendSetCommand(session, "SET_Gateway", *settings.gateway, observe);
    session.MAAStop();
    ReportStep(observe, "MAAStop");
}
