#pragma once
// What the Linux host knows of a USB printer interface beside libusb, read
// from sysfs and the kernel printer driver's device file: whether the device
// is exported or imported over USB/IP, the device ID the driver keeps, and
// whether a print job has the driver's device file open. Reads only; takes
// nothing from anybody.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "link/UsbBus.h"

namespace vantrel::link::libusb {

class HostPrinterDriver {
public:
    // The interface `config`.`interfaceNumber` of the device at `ports` on `bus`.
    HostPrinterDriver(uint8_t bus, const std::vector<uint8_t>& ports, uint8_t configValue, uint8_t interfaceNumber);

    InterfaceSharing Sharing() const;
    // The driver's cached IEEE 1284 device ID (sysfs ieee1284_id), when a
    // driver bound to the interface keeps one.
    std::optional<std::string> DeviceId() const;
    // The driver's device file ("/dev/usb/lp0"), when it has one.
    std::optional<std::string> DeviceFile() const;
    // Whether the kernel printer driver is bound to the interface, whatever
    // it keeps: its device ID attribute (empty where the printer gave none),
    // its device file or its link say so.
    bool Bound() const;

    // Holds the driver's device file open while it lives, so that no job can
    // open it between the check and the detach. Busy() when a job has it
    // open already (the driver allows one open at a time).
    class Hold {
    public:
        explicit Hold(const std::optional<std::string>& deviceFile);
        ~Hold();
        Hold(Hold&& other) noexcept : fd_(std::exchange(other.fd_, -1)), holder_(std::move(other.holder_)) {}
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        Hold& operator=(Hold&&) = delete;
        bool Busy() const { return !holder_.empty(); }
        // "the printer is printing a job (...); /dev/usb/lp0 is held by cat (process 42)"
        const std::string& Holder() const { return holder_; }

    private:
        int fd_ = -1;
        std::string holder_;
    };

private:
    std::string devicePath_;     // /sys/bus/usb/devices/1-1
    std::string interfacePath_;  // /sys/bus/usb/devices/1-1:1.0
    uint8_t bus_;
};

// The processes that hold `deviceFile` open, as "name (process id)", where
// /proc shows them.
std::vector<std::string> ProcessesHolding(const std::string& deviceFile);

}  // namespace vantrel::link::libusb
