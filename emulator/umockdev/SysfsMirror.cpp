#include "emulator/umockdev/SysfsMirror.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace vantrel::emulator::umockdev {

SysfsMirror::SysfsMirror(PrinterEmulator& printer, std::string root, const std::string& devicePath,
                         const std::string& interfacePath)
    : printer_(printer), deviceDir_(root + devicePath), interfaceDir_(root + interfacePath)
{
    printer_.HostDriver().OnChange([this] { Sync(); });
    Sync();
}

SysfsMirror::~SysfsMirror()
{
    printer_.HostDriver().OnChange(nullptr);
}

void SysfsMirror::Sync()
{
    const KernelDriverModel& driver = printer_.HostDriver();
    std::string idFile = interfaceDir_ + "/ieee1284_id";
    if (driver.State() == KernelDriverModel::Holder::Kernel && driver.KeepsDeviceId()) {
        // As the kernel shows it: the text alone, no line break after it.
        std::ofstream(idFile, std::ios::binary | std::ios::trunc) << printer_.KernelCachedDeviceId();
    } else {
        std::remove(idFile.c_str());
    }
    // The interface's driver: the kernel printer driver while it is bound.
    std::string interfaceDriver = interfaceDir_ + "/driver";
    std::remove(interfaceDriver.c_str());
    if (driver.State() == KernelDriverModel::Holder::Kernel &&
        symlink("../../../../bus/usb/drivers/usblp", interfaceDriver.c_str()) != 0)
        std::perror(("vantrel-usb-printer: " + interfaceDriver).c_str());
    std::string driverLink = deviceDir_ + "/driver";
    std::remove(driverLink.c_str());
    const char* target = driver.Exported() ? "../../../bus/usb/drivers/usbip-host" : "../../../bus/usb/drivers/usb";
    if (symlink(target, driverLink.c_str()) != 0)
        std::perror(("vantrel-usb-printer: " + driverLink).c_str());
}

}  // namespace vantrel::emulator::umockdev
