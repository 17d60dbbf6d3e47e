#pragma once
// Keeps the testbed's sysfs showing what the host's kernel driver model says,
// as the real kernel's sysfs does: the kernel printer driver's copy of the
// device ID (the interface's ieee1284_id) and the interface's driver link
// (usblp) while the driver is bound, and the device's driver link naming
// usbip-host while it is exported over USB/IP.
#include <string>

#include "emulator/PrinterEmulator.h"

namespace vantrel::emulator::umockdev {

class SysfsMirror {
public:
    // `root`: the testbed's root; `devicePath`, `interfacePath`: sysfs paths
    // inside it ("/sys/devices/usb1/1-1", ".../1-1:1.0").
    SysfsMirror(PrinterEmulator& printer, std::string root, const std::string& devicePath,
                const std::string& interfacePath);
    ~SysfsMirror();
    SysfsMirror(const SysfsMirror&) = delete;
    SysfsMirror& operator=(const SysfsMirror&) = delete;

private:
    void Sync();

    PrinterEmulator& printer_;
    std::string deviceDir_;
    std::string interfaceDir_;
};

}  // namespace vantrel::emulator::umockdev
