// The kernel printer driver's copy of the device ID, as the emulator models
// it: what the 6.1 driver keeps from a printer's GET_DEVICE_ID answer.
#include <gtest/gtest.h>

#include "emulator/PrinterEmulator.h"

using vantrel::emulator::EmulatorConfig;
using vantrel::emulator::EmulatorFaults;
using vantrel::emulator::PrinterEmulator;
using vantrel::link::Bytes;

namespace {
Bytes Raw(std::initializer_list<uint8_t> prefix, const std::string& text)
{
    Bytes bytes(prefix);
    bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
}
}  // namespace

TEST(KernelDeviceId, IsWhatTheDriverKeepsOfTheAnswer)
{
    struct Case {
        const char* name;
        EmulatorConfig config;
        std::string kept;
    };
    auto built = [](const std::string& id, bool littleEndian) {
        EmulatorConfig config;
        config.deviceId = id;
        config.deviceIdLengthLittleEndian = littleEndian;
        return config;
    };
    auto raw = [](Bytes answer) {
        EmulatorConfig config;
        config.rawDeviceIdSet = true;
        config.rawDeviceId = std::move(answer);
        return config;
    };
    const std::string longId(1998, 'x');
    const std::vector<Case> cases = {
        {"big-endian prefix: the whole text", built("MFG:V;MDL:LX;", false), "MFG:V;MDL:LX;"},
        // Read big-endian, 0x0F 0x00 is 3840: past what arrived.
        {"little-endian prefix past the text: the whole text", built("MFG:V;MDL:LX;", true), "MFG:V;MDL:LX;"},
        // 254 characters: 0x00 0x01 sent, read big-endian as 1, less than the prefix itself.
        {"little-endian prefix read as under 2: nothing", built(std::string(254, 'y'), true), ""},
        {"a prefix shorter than the text cuts it", raw(Raw({0x00, 0x05}, "ABCD")), "ABC"},
        {"a zero byte ends the text", raw(Raw({0x00, 0x08}, std::string("AB\0CDE", 6))), "AB"},
        {"a prefix under 2: nothing", raw(Raw({0x00, 0x01}, "A")), ""},
        {"an answer of one byte: nothing", raw(Bytes{0x00}), ""},
        // 0x07D0 is 2000: the driver's buffer holds the prefix and 1021 characters.
        {"longer than the driver's buffer: what it holds", raw(Raw({0x07, 0xD0}, longId)), std::string(1021, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PrinterEmulator(c.config).KernelCachedDeviceId(), c.kept);
    }
}

TEST(KernelDeviceId, IsEmptyWhenTheRequestFailedAtBind)
{
    for (bool timesOut : {false, true}) {
        PrinterEmulator printer;
        EmulatorFaults faults;
        (timesOut ? faults.deviceIdTimesOut : faults.deviceIdFails) = true;
        printer.SetFaults(faults);
        EXPECT_EQ(printer.KernelCachedDeviceId(), "") << (timesOut ? "times out" : "fails");
    }
}
