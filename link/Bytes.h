#pragma once
// A run of bytes: a transfer, a block, a file's contents.
#include <cstdint>
#include <vector>

namespace vantrel::link {

using Bytes = std::vector<uint8_t>;

}  // namespace vantrel::link
