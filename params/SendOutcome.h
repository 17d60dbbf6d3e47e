#pragma once
// What the user is told after a send to the printer that did not wholly go
// through, and the names of the settings a send carries.
#include <string>

#include "link/ActionOutcome.h"

namespace vantrel::params {

inline constexpr const char* SerialNumberSetting = "serial number";
inline constexpr const char* IpAddressSetting = "IP address";
inline constexpr const char* GatewaySetting = "gateway";
inline constexpr const char* ParameterBlockSetting = "parameter block";

// The message box text; empty when everything arrived.
std::string SendOutcomeMessage(const link::ActionOutcome& outcome);

}  // namespace vantrel::params
