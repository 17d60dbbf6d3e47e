#pragma once
// Reply bytes as a printer sends them, written out independently of the
// program's own helpers: a 12-byte record header of three big-endian words.
#include <cstdint>

#include "emulator/PrinterEmulator.h"

inline vantrel::link::Bytes Header(uint32_t kind, uint32_t size, int32_t length)
{
    vantrel::link::Bytes h(12);
    auto put = [&h](int at, uint32_t v) {
        h[at] = uint8_t(v >> 24);
        h[at + 1] = uint8_t(v >> 16);
        h[at + 2] = uint8_t(v >> 8);
        h[at + 3] = uint8_t(v);
    };
    put(0, kind);
    put(4, size);
    put(8, static_cast<uint32_t>(length));
    return h;
}
