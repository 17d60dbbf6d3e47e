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

    std::string serialNumber;
    std::string ipAddress;
    std::string gateway;
    bool ipAddressValid = true;
    bool gatewayValid = true;
    bool serialNumberValid = true;
    std::string deviceId;
    LineList systemData;
    LineList networkConfigData;
    LineList suppliesData;
    LineList errorLogData;
    std::array<uint8_t, ParameterBlockCapacity> parameterBlock{};
    uint32_t parameterBlockLength = 0;
};

}  // namespace vantrel::store
