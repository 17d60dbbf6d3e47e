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
    static constexpr std::size_t GhostCapacity = 260;

    std::string SerialNumber;
    std::string IpAddress;
    std::string Gateway;
    int32_t IpAddressValid = 1;
    int32_t GatewayValid = 1;
    int32_t SerialNumberValid = 1;
    std::string DeviceId;
    LineList SystemData;
    LineList NetworkConfigData;
    LineList SuppliesData;
    LineList ErrorLogData;
    std::array<uint8_t, GhostCapacity> GhostData{};
    uint32_t GhostDataLength = 0;
    std::string MaaMessage;
};

}  // namespace vantrel::store
