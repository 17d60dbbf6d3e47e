#pragma once
// A run of bytes: a transfer, a block, a file's contents.
#include <cstdint>
#include <vector>

using Bytes = std::vector<uint8_t>;
