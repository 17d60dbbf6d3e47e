#pragma once
// The printer session behind the Direct Setting page's "Send to Printer".
#include <optional>
#include <string>

#include "link/ActionControl.h"
#include "params/SendOutcome.h"
#include "params/SettingRules.h"

namespace vantrel::maa {
class MaaSession;
}  // namespace vantrel::maa

namespace vantrel::params {

struct DirectSettings {
    // Sent first, unless the printer gave no serial number to begin with:
    // then the page holds "TRUE"/"FALSE", which must never become the serial number.
    std::optional<std::string> serialNumber;
    std::optional<std::string> ipAddress;  // only when edited since the last send
    std::optional<std::string> gateway;    // only when edited since the last send
};

// MAAStart, SET_SerialNumber, SET_IP_Address, SET_Gateway (each when given),
// MAAStop: one action. The requests are the same whatever the printer
// answers (unless `context` stops at the first failure); the outcome says
// which settings did not go through, and why.
SendOutcome SendDirectSettings(maa::MaaSession& session, const DirectSettings& settings, const link::ActionContext& context = {});

}  // namespace vantrel::params
