#pragma once
// Keeps the testbed's sysfs and /dev showing what the host's kernel driver
// model says, as the real kernel's do: while the kernel printer driver is
// bound, its copy of the device ID (the interface's ieee1284_id), the
// interface's driver link (usblp) and its device file (usbmisc/lpN in sysfs,
// /dev/usb/lpN); the device's driver link naming usbip-host while it is
// exported over USB/IP. While a job holds the device file, the testbed's
// usblp/lpN.held says so: the usblp open rule (UsblpOpenRule.c, preloaded
// with umockdev's) then refuses every other open with EBUSY, as the driver
// allows one open at a time. No process holds it that /proc would show, as
// with another user's job.
#include <string>

#include "emulator/PrinterEmulator.h"

namespace vantrel::emulator::umockdev {

// Where the testbed marks a device file held by a job: "<root>/usblp/lp0.held".
std::string HeldMarker(const std::string& root, const std::string& deviceFileName);

class SysfsMirror {
public:
    // `root`: the testbed's root; `devicePath`, `interfacePath`: sysfs paths
    // inside it ("/sys/devices/usb1/1-1", ".../1-1:1.0"); `deviceFileName`:
    // the driver's device file ("lp0"); `idEndsWithLineFeed`: the copy of the
    // device ID ends with a line feed, as sysfs attributes of some kernels do.
    SysfsMirror(PrinterEmulator& printer, std::string root, const std::string& devicePath,
                const std::string& interfacePath, std::string deviceFileName, bool idEndsWithLineFeed);
    ~SysfsMirror();
    SysfsMirror(const SysfsMirror&) = delete;
    SysfsMirror& operator=(const SysfsMirror&) = delete;

private:
    void Sync();
    // The device file as the driver has it: there while it is bound, held while a job has it open.
    void SyncDeviceFile(bool bound, bool held);

    PrinterEmulator& printer_;
    std::string root_;
    std::string deviceDir_;
    std::string interfaceDir_;
    std::string deviceFileName_;
    bool idEndsWithLineFeed_;
};

}  // namespace vantrel::emulator::umockdev
