#pragma once
// What became of a send to the printer: the action's outcome and the
// settings that may not have arrived; what the user is told when it did not
// wholly go through; the names of the settings a send carries.
#include <string>
#include <vector>

#include "link/ActionOutcome.h"

namespace vantrel::maa {
struct ActionStep;
}  // namespace vantrel::maa

namespace vantrel::params {

inline constexpr const char* SerialNumberSetting = "serial number";
inline constexpr const char* IpAddressSetting = "IP address";
inline constexpr const char* GatewaySetting = "gateway";
inline constexpr const char* ParameterBlockSetting = "parameter block";

struct SendOutcome {
    link::ActionOutcome action;
    // In sending order: settings that may not have reached the printer (a
    // request of theirs failed, the session's start or end did, the send
    // was cancelled before they went out, or it ended before their step).
    std::vector<std::string> notApplied;

    bool Applied() const { return notApplied.empty(); }
    bool Missed(const std::string& setting) const;
};

// The outcome of a send whose steps were `steps`: a failed or skipped step's
// setting may not have arrived, and none may have where a step of the
// session's own frames failed.
SendOutcome SendOutcomeOf(link::ActionOutcome action, const std::vector<maa::ActionStep>& steps);

// The message box text; empty when everything arrived.
std::string SendOutcomeMessage(const SendOutcome& outcome);

}  // namespace vantrel::params
