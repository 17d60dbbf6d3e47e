/*
 * Keeps files under root_ in step with the printer's host driver model. The constructor registers
 * Sync as the model's change callback and runs it once; the destructor clears the callback and
 * removes the device-file entries, as an unplug does. Sync writes or removes ieee1284_id, remakes
 * the interface and device driver links, and then SyncDeviceFile makes or removes the usbmisc
 * class entry, the /dev/usb node and the held marker.
 */
#include "emulator/umockdev/SysfsMirror.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace vantrel::emulator::umockdev {

std::string HeldMarker(const std::string& root, const std::string& deviceFileName)
{
    // With root "/r" and name "lp0", this gives "/r/usblp/lp0.held".
    return root + "/usblp/" + deviceFileName + ".held";
}

SysfsMirror::SysfsMirror(PrinterEmulator& printer, std::string root, const std::string& devicePath,
                         const std::string& interfacePath, std::string deviceFileName, bool idEndsWithLineFeed)
    : printer_(printer), root_(std::move(root)), deviceDir_(root_ + devicePath), interfaceDir_(root_ + interfacePath),
      deviceFileName_(std::move(deviceFileName)), idEndsWithLineFeed_(idEndsWithLineFeed)
{
    printer_.HostDriver().OnChange([this] { Sync(); });
    Sync();
}

SysfsMirror::~SysfsMirror()
{
    // The callback is cleared first, so no change can call Sync on a destroyed mirror.
    printer_.HostDriver().OnChange(nullptr);
    SyncDeviceFile(false, false);  // unplugged: the driver lets the number go
}

void SysfsMirror::Sync()
{
    const KernelDriverModel& driver = printer_.HostDriver();
    const bool bound = driver.State() == KernelDriverModel::Holder::Kernel;
    std::string idFile = interfaceDir_ + "/ieee1284_id";
    // The ID file exists only while the kernel holds the interface and the model keeps the ID.
    if (bound && driver.KeepsDeviceId()) {
        std::ofstream(idFile, std::ios::binary | std::ios::trunc)
            << printer_.KernelCachedDeviceId() << (idEndsWithLineFeed_ ? "\n" : "");
    } else {
        std::remove(idFile.c_str());
    }
    // The interface's driver: the kernel printer driver while it is bound.
    std::string interfaceDriver = interfaceDir_ + "/driver";
    // The old link is removed first, because symlink fails on an existing path.
    std::remove(interfaceDriver.c_str());
    if (bound && symlink("../../../../bus/usb/drivers/usblp", interfaceDriver.c_str()) != 0)
        std::perror(("vantrel-usb-printer: " + interfaceDriver).c_str());
    std::string driverLink = deviceDir_ + "/driver";
    std::remove(driverLink.c_str());
    // The device's driver link always exists: it points to usbip-host while the device is
    // exported, and to usb otherwise.
    const char* target = driver.Exported() ? "../../../bus/usb/drivers/usbip-host" : "../../../bus/usb/drivers/usb";
    if (symlink(target, driverLink.c_str()) != 0)
        std::perror(("vantrel-usb-printer: " + driverLink).c_str());
    // A device file can be held only while the interface is bound.
    SyncDeviceFile(bound, bound && driver.DeviceFileHolder().has_value());
}

void SysfsMirror::SyncDeviceFile(bool bound, bool held)
{
    namespace fs = std::filesystem;
    std::error_code ignored;
    const fs::path classEntry = fs::path(interfaceDir_) / "usbmisc" / deviceFileName_;
    const fs::path node = fs::path(root_) / "dev" / "usb" / deviceFileName_;
    const fs::path marker = HeldMarker(root_, deviceFileName_);
    if (bound) {
        fs::create_directories(classEntry, ignored);
        fs::create_directories(node.parent_path(), ignored);
        // An existing node is kept as it is, not truncated.
        if (!fs::exists(node, ignored))
            std::ofstream(node, std::ios::binary);
    } else {
        fs::remove(classEntry, ignored);
        // Removes the usbmisc directory only when it is empty; errors are ignored.
        fs::remove(classEntry.parent_path(), ignored);
        fs::remove(node, ignored);
    }
    if (held) {
        fs::create_directories(marker.parent_path(), ignored);
        std::ofstream(marker, std::ios::binary);
    } else {
        // Once nothing holds the device file, the marker is removed.
        fs::remove(marker, ignored);
    }
}

}  // namespace vantrel::emulator::umockdev
