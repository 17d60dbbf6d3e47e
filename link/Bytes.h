#pragma once
// A run of bytes: a transfer, a block, a file's contents.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vantrel::link {

using Bytes = std::vector<uint8_t>;

// The bytes in lowercase hex, two digits each, `separator` between them.
inline std::string Hex(const uint8_t* data, std::size_t length, const char* separator = "")
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (std::size_t k = 0; k < length; ++k) {
        if (k)
            hex += separator;
        hex += digits[data[k] >> 4];
        hex += digits[data[k] & 15];
    }
    return hex;
}
inline std::string Hex(const Bytes& bytes, const char* separator = "")
{
    return Hex(bytes.data(), bytes.size(), separator);
}

}  // namespace vantrel::link
