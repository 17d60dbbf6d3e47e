#pragma once
// The rules for the values the Direct Setting send writes, shared by the
// page and the command line.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace vantrel::params {

// The serial number edit takes at most this many characters.
inline constexpr std::size_t SerialNumberLimit = 16;

bool SerialNumberFits(const std::string& serialNumber);

// The four fields of an address control as sent: "a.b.c.d" in decimal.
std::string DottedAddress(uint8_t f0, uint8_t f1, uint8_t f2, uint8_t f3);

// Four decimal fields of 0 to 255 separated by dots, nothing else; gives the
// address as DottedAddress writes it (so "010.0.0.1" becomes "10.0.0.1").
std::optional<std::string> ParseDottedAddress(const std::string& text);

}  // namespace vantrel::params
