#include "params/DirectSettingsSend.h"

#include "maa/MaaSession.h"
#include "params/InformationQueries.h"

namespace vantrel::params {

using link::ActionContext;
using link::ActionOutcome;
using link::UsbActionScope;
using maa::MaaSession;
using maa::OpeningSessionStep;
using maa::SessionAction;

namespace {
struct SetCommand {
    const char* setting;
    const char* key;
    const char* step;
    std::optional<std::string> DirectSettings::*value;
};

constexpr SetCommand SetCommands[] = {
    {SerialNumberSetting, "SET_SerialNumber", "Sending the serial number", &DirectSettings::serialNumber},
    {IpAddressSetting, "SET_IP_Address", "Sending the IP address", &DirectSettings::ipAddress},
    {GatewaySetting, "SET_Gateway", "Sending the gateway", &DirectSettings::gateway},
};
}  // namespace

ActionOutcome SendDirectSettings(MaaSession& session, const DirectSettings& settings, const ActionContext& context)
{
    UsbActionScope scope(session.Link().Bus(), context.cancel);
    int count = 2;
    for (const SetCommand& command : SetCommands)
        count += (settings.*command.value).has_value() ? 1 : 0;
    SessionAction action(session, context, count);

    action.Next(OpeningSessionStep);
    session.MAAStart();
    for (const SetCommand& command : SetCommands) {
        const std::optional<std::string>& value = settings.*command.value;
        if (!value || !action.Going())
            continue;
        action.Next(command.step, command.setting);
        // The value is inserted unchanged; only the edit's 16-character limit
        // and the address fields' range bound it, so the command always fits.
        int32_t length = session.ComposeCommand(FlashCall(command.key, *value));
        if (length > 0)
            session.SendScript(length);
    }
    action.Close();
    return action.Finish();
}

}  // namespace vantrel::params
