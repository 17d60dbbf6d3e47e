#include "params/DirectSettingsSend.h"

#include "maa/MaaSession.h"
#include "params/InformationQueries.h"

namespace {
void SendSetCommand(MaaSession& session, const char* key, const std::string& value)
{
    // The value is inserted unchanged; only the edit's 16-character limit and
    // the address fields' range bound it, so the command always fits.
    int32_t length = session.ComposeCommand(FlashCall(key, value));
    if (length > 0)
        session.SendScript(length);
}
}  // namespace

void SendDirectSettings(MaaSession& session, const DirectSettings& settings)
{
    UsbActionScope action(session.Link().Bus());
    session.MAAStart();
    if (settings.serialNumber)
        SendSetCommand(session, "SET_SerialNumber", *settings.serialNumber);
    if (settings.ipAddress)
        SendSetCommand(session, "SET_IP_Address", *settings.ipAddress);
    if (settings.gateway)
        SendSetCommand(session, "SET_Gateway", *settings.gateway);
    session.MAAStop();
}
