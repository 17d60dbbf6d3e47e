/*
 * Sends the Direct Setting values the caller gave as one session action, in the fixed order serial
 * number, IP address, gateway, with one step per value present. Each value that gets its step
 * becomes one flash request under its table key. The steps the action records, each tagged with
 * the setting it carries, then become the send outcome.
 */
#include "params/DirectSettingsSend.h"

#include "maa/MaaSession.h"

namespace vantrel::params {

using link::ActionContext;
using link::ActionOutcome;
using maa::MaaSession;
using maa::ScriptCommand;
using maa::SessionAction;

namespace {
// One row per setting: the name the outcome reports, the flash key, the step's text and the
// DirectSettings member that holds the value.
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

SendOutcome SendDirectSettings(MaaSession& session, const DirectSettings& settings, const ActionContext& context)
{
    // Counts only the values given, so the action is opened for exactly the steps offered below;
    // the session's opening and closing are not part of this count.
    int count = 0;
    for (const SetCommand& command : SetCommands)
        count += (settings.*command.value).has_value() ? 1 : 0;
    SessionAction action(session, context, count);
    action.Open();
    for (const SetCommand& command : SetCommands) {
        const std::optional<std::string>& value = settings.*command.value;
        // The value is inserted unchanged; only the edit's 16-character limit
        // and the address fields' range bound it.
        if (value && action.Step(command.step, command.setting))
            session.Ask(ScriptCommand::Flash(command.key, *value));
    }
    // The outcome is built from the steps as recorded, after the action is closed, so a failed or
    // skipped step still names the setting it carried.
    ActionOutcome outcome = action.Close();
    return SendOutcomeOf(std::move(outcome), action.Steps());
}

}  // namespace vantrel::params
