/*
 * Reads the Linux sysfs and /proc trees to learn about a USB printer interface without going
 * through libusb. The constructor builds the sysfs names of the device and its interface once.
 * Each query then reads the files afresh, so its answer reflects the moment of the call. Hold
 * opens the kernel printer driver's device file and, when that fails as busy, asks
 * ProcessesHolding which processes have it, to word the refusal.
 */
#include "link/libusb/HostPrinterDriver.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>

namespace vantrel::link::libusb {

namespace {
constexpr const char* SysfsDevices = "/sys/bus/usb/devices/";
constexpr std::size_t MaxDeviceIdLength = 1024;

std::string LinkTarget(const std::string& path)
{
    char target[PATH_MAX];
    // One byte is kept back for the terminator that readlink does not write; a missing link or an
    // error gives an empty string.
    ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
    if (n <= 0)
        return {};
    target[n] = '\0';
    return target;
}

std::string BaseName(const std::string& path)
{
    std::size_t slash = path.rfind('/');
    // A path with no slash is its own base name, so an empty link target stays empty and matches
    // no driver name.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string RealPath(const std::string& path)
{
    char resolved[PATH_MAX];
    // Empty when the path does not resolve, so the search for vhci_hcd finds nothing.
    return realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

std::vector<std::string> Entries(const std::string& folder)
{
    std::vector<std::string> names;
    // A folder that cannot be opened yields no names; the order is whatever readdir gives.
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(dir);
    }
    return names;
}
}  // namespace

HostPrinterDriver::HostPrinterDriver(uint8_t bus, const std::vector<uint8_t>& ports, uint8_t configValue,
                                     uint8_t interfaceNumber)
    : bus_(bus)
{
    // For bus 1, ports {1, 4}, configuration 1 and interface 0 this gives
    // /sys/bus/usb/devices/1-1.4 and /sys/bus/usb/devices/1-1.4:1.0.
    std::string device = std::to_string(bus) + "-";
    for (std::size_t i = 0; i < ports.size(); ++i)
        device += (i ? "." : "") + std::to_string(ports[i]);
    devicePath_ = SysfsDevices + device;
    interfacePath_ = devicePath_ + ":" + std::to_string(configValue) + "." + std::to_string(interfaceNumber);
}

InterfaceSharing HostPrinterDriver::Sharing() const
{
    // usbip-host binds to the whole device while it serves it to another machine.
    if (BaseName(LinkTarget(devicePath_ + "/driver")) == "usbip-host")
        return InterfaceSharing::Exported;
    // A device imported over USB/IP sits on a bus of the virtual host controller.
    if (RealPath(SysfsDevices + std::string("usb") + std::to_string(bus_)).find("/vhci_hcd") != std::string::npos)
        return InterfaceSharing::Remote;
    return InterfaceSharing::Local;
}

std::optional<std::string> HostPrinterDriver::DeviceId() const
{
    // The kernel printer driver's attribute: there only while it is bound.
    std::ifstream file(interfacePath_ + "/ieee1284_id", std::ios::binary);
    if (!file)
        return std::nullopt;
    // At most 1024 bytes are read; gcount then trims the buffer to what the file held.
    std::string text(MaxDeviceIdLength, '\0');
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(file.gcount()));
    // The attribute ends with a line break of its own.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\0'))
        text.pop_back();
    if (text.empty())
        return std::nullopt;
    return text;
}

std::optional<std::string> HostPrinterDriver::DeviceFile() const
{
    for (const std::string& name : Entries(interfacePath_ + "/usbmisc")) {
        // The first entry whose name starts with "lp" is taken.
        if (name.rfind("lp", 0) == 0)
            return "/dev/usb/" + name;
    }
    return std::nullopt;
}

bool HostPrinterDriver::Bound() const
{
    // Any one of the three signs is enough, tried in this order until one holds.
    return std::ifstream(interfacePath_ + "/ieee1284_id").is_open() || DeviceFile() ||
           BaseName(LinkTarget(interfacePath_ + "/driver")) == "usblp";
}

HostPrinterDriver::Hold::Hold(const std::optional<std::string>& deviceFile)
{
    if (!deviceFile)
        return;
    fd_ = open(deviceFile->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // On success the descriptor stays open until the destructor and holder_ stays empty, so Busy()
    // is false.
    if (fd_ >= 0)
        return;
    // Saved before ProcessesHolding, whose directory and link reads may change errno.
    int openErrno = errno;
    // EBUSY: the driver's one open is taken. Where the file cannot be opened
    // for another reason (no permission), /proc may still show who has it.
    std::vector<std::string> holders = ProcessesHolding(*deviceFile);
    // Any other failure with no visible holder leaves the Hold neither open nor busy.
    if (openErrno != EBUSY && holders.empty())
        return;
    holder_ = PrintingJobRefusal(*deviceFile, holders);
}

HostPrinterDriver::Hold::~Hold()
{
    if (fd_ >= 0)
        close(fd_);
}

std::vector<std::string> ProcessesHolding(const std::string& deviceFile)
{
    std::vector<std::string> holders;
    std::string self = std::to_string(getpid());
    for (const std::string& pid : Entries("/proc")) {
        // Only numeric entries are processes; this process is skipped so that its own hold is not
        // reported.
        if (pid.find_first_not_of("0123456789") != std::string::npos || pid == self)
            continue;
        std::string fds = "/proc/" + pid + "/fd";
        for (const std::string& fd : Entries(fds)) {
            // The link target must equal deviceFile exactly, as the kernel writes it.
            if (LinkTarget(fds + "/" + fd) != deviceFile)
                continue;
            std::ifstream comm("/proc/" + pid + "/comm");
            std::string name;
            std::getline(comm, name);
            // An unreadable or empty comm still yields an entry, named "a process".
            holders.push_back((name.empty() ? std::string("a process") : name) + " (process " + pid + ")");
            // One match per process is enough, so a process with the file open twice is listed
            // once.
            break;
        }
    }
    return holders;
}

}  // namespace vantrel::link::libusb
