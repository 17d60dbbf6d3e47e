#pragma once
// The printer session behind the Direct Setting page's "Send to Printer", and
// the rules for the values it sends.
#include <cstdint>
#include <optional>
#include <string>

#include "maa/StepObserver.h"

class MaaSession;

struct DirectSettings {
    // Sent first, unless the printer gave no serial number to begin with:
    // then the page holds "TRUE"/"FALSE", which must never become the serial number.
    std::optional<std::string> serialNumber;
    std::optional<std::string> ipAddress;  // only when edited since the last send
    std::optional<std::string> gateway;    // only when edited since the last send
};

// The serial number edit takes at most this many characters.
inline constexpr std::size_t SerialNumberLimit = 16;

bool SerialNumberFits(const std::string& serialNumber);

// The four fields of an address control as sent: "a.b.c.d" in decimal.
std::string DottedAddress(uint8_t f0, uint8_t f1, uint8_t f2, uint8_t f3);

// Four decimal fields of 0 to 255 separated by dots, nothing else; gives the
// address as DottedAddress writes it (so "010.0.0.1" becomes "10.0.0.1").
std::optional<std::string> ParseDottedAddress(const std::string& text);

// MAAStart, SET_SerialNumber, SET_IP_Address, SET_Gateway (each when given),
// MAAStop. Replies and failures are not looked at: the diagnostics stay in
// MaaMessage. Steps: "MAAStart", each key, "MAAStop".
void SendDirectSettings(MaaSession& session, const DirectSettings& settings, const StepObserver& observe = {});
