#pragma once
// Everything the program knows about the printer. One instance lives for the
// whole run (owned by the application); code receives it by reference.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vantrel::store {

using LineList = std::vector<std::string>;

struct ParameterStore {
    static constexpr std::size_t ParameterBlockCapacity = 260;

    std::string SerialNumber;
    std::string IpAddress;
    std::string Gateway;
    bool IpAddressValid = true;
    bool GatewayValid = true;
    bool SerialNumberValid = true;
    std::string DeviceId;
    LineList SystemData;
    LineList NetworkConfigData;
    LineList SuppliesData;
    LineList ErrorLogData;
    std::array<uint8_t, ParameterBlockCapacity> ParameterBlock{};
    uint32_t ParameterBlockLength = 0;
};

}  // namespace vantrel::store
