// The testbed: a root hub on bus 1 and, under it, one usbfs device per
// presented printer, with the sysfs attributes and udev properties that
// libusb reads when it enumerates.
#include "emulator/umockdev/UmockdevPrinter.h"

#include <umockdev.h>

#include <algorithm>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "emulator/umockdev/GObjectRef.h"
#include "emulator/umockdev/SysfsMirror.h"
#include "emulator/umockdev/UsbDescriptors.h"
#include "emulator/umockdev/UsbfsDevice.h"

namespace vantrel::emulator::umockdev {

using umockdev::UsbfsDevice;

namespace {

// Four lowercase hex digits, as sysfs shows idVendor and idProduct: 0x1209 becomes "1209".
std::string Hex4(uint16_t value)
{
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%04x", value);
    return buffer;
}

// Zero-padded to three decimal digits, as in device node names and DEVNUM: 2 becomes "002".
std::string Three(int value)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%03d", value);
    return buffer;
}

void SetBinary(UMockdevTestbed* bed, const std::string& sysPath, const char* name, std::vector<uint8_t> bytes)
{
    // The vector is taken by value, so its bytes live until the call returns.
    umockdev_testbed_set_attribute_binary(bed, sysPath.c_str(), name, bytes.data(), static_cast<gint>(bytes.size()));
}

}  // namespace

// Each slot is one port that has held a printer. devices, mirrors, nodes, sysPaths, interfacePaths
// and ports are indexed in parallel and always grow together, so slot `at` means the same thing in
// each of them. An unplugged slot keeps its port and has a null device and empty paths.
struct UmockdevPrinterBed::Impl {
    GObjectRef<UMockdevTestbed> bed;
    std::string root;
    std::string hubPath;
    std::vector<std::unique_ptr<UsbfsDevice>> devices;
    std::vector<std::string> nodes;
    std::vector<std::string> sysPaths;
    std::vector<std::string> interfacePaths;
    std::vector<int> ports;
    // Devices unplugged by Replace: no longer served, kept until the bed goes.
    std::vector<std::unique_ptr<UsbfsDevice>> unplugged;
    // Highest port handed out so far; Add takes the next one above it.
    int added = 0;
    // Addresses only ever grow and are never reused, so every plug-in gets a new device node.
    int lastAddress = 1;  // the root hub's
    // Guards `tap`: the handler thread reads it while SetOutTap may replace it from another
    // thread.
    mutable std::mutex tapMutex;
    OutTap tap;

    // Called from the devices' handlers on the testbed's worker thread; the lock makes replacing
    // or clearing the tap safe against a call that is under way.
    void Tap(const uint8_t* data, std::size_t length)
    {
        std::lock_guard lock(tapMutex);
        if (tap)
            tap(data, length);
    }

    // What Present built, handed back for the caller to place in a slot.
    struct Presented {
        std::unique_ptr<UsbfsDevice> device;
        std::string node;
        std::string sysPath;
        std::string interfacePath;
        std::unique_ptr<SysfsMirror> mirror;
    };
    // One a printer presented, while it is: the kernel driver's sysfs view.
    std::vector<std::unique_ptr<SysfsMirror>> mirrors;
    // The device and its printer interface at `port` with `address`, served by `printer`.
    Presented Present(int port, int address, PrinterEmulator& printer, const UmockdevPrinterOptions& options);
    // Makes UMOCKDEV_DIR name this testbed's root before any uevent is sent.
    void PointPreloadHere();
    // Unplugs the device of slot `at` ("remove" uevent); the slot stays, empty.
    void Remove(std::size_t at);
    // Presents `printer` in the empty slot `at`, at its port, as a new device.
    void PlugInto(std::size_t at, PrinterEmulator& printer, const UmockdevPrinterOptions& options);
};

// umockdev_testbed_get_root_dir returns a newly allocated string; g_autofree releases it once it
// has been copied into `root`.
UmockdevPrinterBed::UmockdevPrinterBed() : impl_(std::make_unique<Impl>())
{
    impl_->bed.reset(umockdev_testbed_new());
    g_autofree gchar* root = umockdev_testbed_get_root_dir(impl_->bed.get());
    impl_->root = root;

    // The root hub of bus 1, so that printers have a port path.
    g_autofree gchar* hub = umockdev_testbed_add_device(
        impl_->bed.get(), "usb", "usb1", nullptr,
        // attributes
        "busnum", "1", "devnum", "1", "bConfigurationValue", "1", "bNumConfigurations", "1", "bNumInterfaces", " 1",
        "speed", "480", "idVendor", "1d6b", "idProduct", "0002", "bDeviceClass", "09", "maxchild", "8", "devpath", "0",
        "version", " 2.00", "dev", "189:0", nullptr,
        // properties
        "DEVNAME", "/dev/bus/usb/001/001", "DEVTYPE", "usb_device", "BUSNUM", "001", "DEVNUM", "001", "MAJOR", "189",
        "MINOR", "0", "PRODUCT", "1d6b/2/100", "TYPE", "9/0/1", nullptr);
    // A null path means the testbed did not create the hub; the constructor throws, so no bed is
    // left without its hub.
    if (!hub)
        throw std::runtime_error("umockdev_testbed_add_device failed for the root hub");
    impl_->hubPath = hub;
    SetBinary(impl_->bed.get(), impl_->hubPath, "descriptors", umockdev::HubSysfsDescriptors());
}

// The teardown order is fixed: stop every device from serving, drop the mirrors, destroy the
// testbed, then free the devices. Unplugged devices were already detached by Remove.
UmockdevPrinterBed::~UmockdevPrinterBed()
{
    // Stop serving first: the testbed's worker thread calls into the devices.
    for (auto& device : impl_->devices)
        if (device)
            device->Detach();
    impl_->mirrors.clear();
    impl_->bed.reset();
    impl_->devices.clear();
}

const std::string& UmockdevPrinterBed::Root() const
{
    return impl_->root;
}

// An absent printer leaves the bed untouched. Otherwise the port and the address each go one up:
// on a fresh bed the first Add gets port 1 and address 2, the second port 2 and address 3. After a
// PlugIn at port 5, the next Add takes port 6.
bool UmockdevPrinterBed::Add(PrinterEmulator& printer, const UmockdevPrinterOptions& options)
{
    if (printer.Faults().absent)
        return false;
    // Adding a device sends an "add" uevent.
    impl_->PointPreloadHere();
    int port = ++impl_->added;
    Impl::Presented presented = impl_->Present(port, ++impl_->lastAddress, printer, options);
    impl_->devices.push_back(std::move(presented.device));
    impl_->mirrors.push_back(std::move(presented.mirror));
    impl_->nodes.push_back(presented.node);
    impl_->sysPaths.push_back(presented.sysPath);
    impl_->interfacePaths.push_back(presented.interfacePath);
    impl_->ports.push_back(port);
    return true;
}

void UmockdevPrinterBed::Replace(int index, PrinterEmulator& printer, const UmockdevPrinterOptions& options)
{
    const auto at = static_cast<std::size_t>(index);
    // An index past the end, or a slot that is unplugged, throws rather than replacing anything.
    if (at >= impl_->devices.size() || !impl_->devices[at])
        throw std::out_of_range("no printer " + std::to_string(index) + " to replace");
    impl_->PointPreloadHere();
    impl_->Remove(at);
    impl_->PlugInto(at, printer, options);
}

// Only a slot that is both at `port` and occupied counts, so unplugging an empty port returns
// false and sends no uevent.
bool UmockdevPrinterBed::Unplug(int port)
{
    for (std::size_t at = 0; at < impl_->ports.size(); ++at) {
        if (impl_->ports[at] == port && impl_->devices[at]) {
            impl_->PointPreloadHere();
            impl_->Remove(at);
            return true;
        }
    }
    return false;
}

// Reuses the slot of `port` when it is empty. When no slot has that port yet, one is appended, so
// the parallel vectors stay the same length. `added` is raised so that a later Add does not take
// this port.
bool UmockdevPrinterBed::PlugIn(int port, PrinterEmulator& printer, const UmockdevPrinterOptions& options)
{
    if (printer.Faults().absent)
        return false;
    std::size_t at = 0;
    while (at < impl_->ports.size() && impl_->ports[at] != port)
        ++at;
    if (at < impl_->ports.size() && impl_->devices[at])
        return false;  // taken
    impl_->PointPreloadHere();
    if (at == impl_->ports.size()) {
        impl_->devices.emplace_back();
        impl_->mirrors.emplace_back();
        impl_->nodes.emplace_back();
        impl_->sysPaths.emplace_back();
        impl_->interfacePaths.emplace_back();
        impl_->ports.push_back(port);
        impl_->added = std::max(impl_->added, port);
    }
    impl_->PlugInto(at, printer, options);
    return true;
}

// setenv is called only when the value differs, so the environment is not rewritten on every plug.
void UmockdevPrinterBed::Impl::PointPreloadHere()
{
    // A uevent in a preloaded process finds the device through UMOCKDEV_DIR:
    // another testbed of this process may have moved it.
    const char* current = std::getenv("UMOCKDEV_DIR");
    if (!current || root != current)
        ::setenv("UMOCKDEV_DIR", root.c_str(), 1);
}

// Serving stops before anything else goes, so the worker thread makes no more calls into the
// device. Next the sysfs mirror is dropped and the ioctl handler is detached from the node; only
// then are the nodes removed. The slot's paths are cleared, so DeviceNode returns "" for it.
void UmockdevPrinterBed::Impl::Remove(std::size_t at)
{
    UMockdevTestbed* testbed = bed.get();
    devices[at]->Detach();
    mirrors[at].reset();
    umockdev_testbed_detach_ioctl(testbed, nodes[at].c_str(), nullptr);
    // As the kernel does: the interface goes first, then its device. Each
    // leaves no bus link behind, so that the port can take another device.
    if (!interfacePaths[at].empty()) {
        umockdev_testbed_uevent(testbed, interfacePaths[at].c_str(), "remove");
        umockdev_testbed_remove_device(testbed, interfacePaths[at].c_str());
    }
    umockdev_testbed_uevent(testbed, sysPaths[at].c_str(), "remove");
    umockdev_testbed_remove_device(testbed, sysPaths[at].c_str());
    unplugged.push_back(std::move(devices[at]));
    nodes[at].clear();
    sysPaths[at].clear();
    interfacePaths[at].clear();
}

void UmockdevPrinterBed::Impl::PlugInto(std::size_t at, PrinterEmulator& printer, const UmockdevPrinterOptions& options)
{
    // Every plug-in takes a fresh address even at a reused port: a printer replaced at port 1
    // whose first address was 2 comes back with address 3 or higher.
    Presented presented = Present(ports[at], ++lastAddress, printer, options);
    // Adding the device announced it before its descriptors were there: once
    // more now that they are (a host that took the first one ignores this one).
    umockdev_testbed_uevent(bed.get(), presented.sysPath.c_str(), "add");
    devices[at] = std::move(presented.device);
    mirrors[at] = std::move(presented.mirror);
    nodes[at] = presented.node;
    sysPaths[at] = presented.sysPath;
    interfacePaths[at] = presented.interfacePath;
}

// The device is nested under the hub as "usb1/1-<port>" and its interface as "1-<port>:1.<n>", the
// kernel's naming. For port 1, address 2 and the default options, this gives node
// /dev/bus/usb/001/002, dev "189:1", PRODUCT "1209/4200/100" and device file lp0.
UmockdevPrinterBed::Impl::Presented UmockdevPrinterBed::Impl::Present(int port, int address, PrinterEmulator& printer,
                                                                      const UmockdevPrinterOptions& options)
{
    std::string name = "1-" + std::to_string(port);
    std::string node = "/dev/bus/usb/001/" + Three(address);
    std::string vendor = Hex4(options.vendorId);
    std::string product = Hex4(options.productId);
    std::string serial = printer.Config().serialNumber;
    std::string busnum = "1", devnum = std::to_string(address), devpath = std::to_string(port);
    // The minor is the address minus one: address 2 gives 189:1.
    std::string dev = "189:" + std::to_string(address - 1);
    std::string minor = std::to_string(address - 1);
    char productProperty[32];  // the uevent's PRODUCT: vendor/product/bcdDevice in hex
    std::snprintf(productProperty, sizeof productProperty, "%x/%x/100", options.vendorId, options.productId);
    std::string numberProperty = Three(address);
    // Leading space, in the same form as the root hub's " 1"; it counts the printer interface and
    // every interface below it.
    std::string interfaceCount = " " + std::to_string(options.interfaceNumber + 1);

    const char* attributes[] = {"busnum", busnum.c_str(), "devnum", devnum.c_str(), "bConfigurationValue", "1",
                                "bNumConfigurations", "1", "bNumInterfaces", interfaceCount.c_str(), "speed", "480",
                                "idVendor", vendor.c_str(), "idProduct", product.c_str(), "bDeviceClass", "00",
                                "manufacturer", options.manufacturer.c_str(), "product", options.product.c_str(),
                                "serial", serial.c_str(), "devpath", devpath.c_str(), "version", " 2.00",
                                "maxchild", "0", "dev", dev.c_str(), nullptr};
    const char* properties[] = {"DEVNAME", node.c_str(), "DEVTYPE", "usb_device", "BUSNUM", "001",
                                "DEVNUM", numberProperty.c_str(), "MAJOR", "189", "MINOR", minor.c_str(),
                                "PRODUCT", productProperty, "TYPE", "0/0/0", "ID_VENDOR_ID", vendor.c_str(),
                                "ID_MODEL_ID", product.c_str(), nullptr};
    // Nested by name, not through the parent argument: add_devicev checks a
    // parent with a plain stat that only the preload redirects, and the
    // launcher that owns the testbed does not run under the preload.
    std::string nestedName = "usb1/" + name;
    g_autofree gchar* sysPath = umockdev_testbed_add_devicev(bed.get(), "usb", nestedName.c_str(), nullptr,
                                                  const_cast<gchar**>(attributes), const_cast<gchar**>(properties));
    if (!sysPath)
        throw std::runtime_error("umockdev_testbed_add_devicev failed for " + name);
    SetBinary(bed.get(), sysPath, "descriptors", umockdev::PrinterSysfsDescriptors(options));

    // The interface, as the kernel shows it (libusb reads the descriptors instead).
    std::string interfaceNumber = Three(options.interfaceNumber).substr(1);
    std::string interfaceName = name + ":1." + std::to_string(options.interfaceNumber);
    // With unidirectionalFirst, alternate setting 0 has only the OUT endpoints, and this attribute
    // describes setting 0.
    std::size_t endpoints =
        options.bulkOutEndpoints.size() + (options.unidirectionalFirst ? 0 : options.bulkInEndpoints.size());
    std::string endpointCount = "0" + std::to_string(endpoints);
    const char* interfaceAttributes[] = {"bInterfaceNumber", interfaceNumber.c_str(), "bAlternateSetting", " 0",
                                         "bInterfaceClass", "07", "bInterfaceSubClass", "01",
                                         "bInterfaceProtocol", options.unidirectionalFirst ? "01" : "02",
                                         "bNumEndpoints", endpointCount.c_str(), nullptr};
    const char* interfaceProperties[] = {"DEVTYPE", "usb_interface", "INTERFACE", "7/1/2", nullptr};
    std::string nestedInterfaceName = nestedName + "/" + interfaceName;
    g_autofree gchar* interfacePath =
        umockdev_testbed_add_devicev(bed.get(), "usb", nestedInterfaceName.c_str(), nullptr,
                                     const_cast<gchar**>(interfaceAttributes), const_cast<gchar**>(interfaceProperties));

    // Each OUT transfer the device accepts reaches the bed's tap through `this`, so the device
    // must not outlive the Impl.
    auto device = std::make_unique<UsbfsDevice>(printer, options, node,
                                                [this](const uint8_t* data, std::size_t length) { Tap(data, length); });
    // The ioctl handler is bound to the node's path inside the testbed's root.
    device->Attach(bed.get(), root + node);
    auto mirror = std::make_unique<SysfsMirror>(printer, root, sysPath, interfacePath, "lp" + std::to_string(port - 1),
                                                options.deviceIdEndsWithLineFeed);
    // A failed interface add leaves an empty interface path; Remove then skips the interface.
    return {std::move(device), node, sysPath, interfacePath ? interfacePath : "", std::move(mirror)};
}

// Counts occupied slots only; unplugged ones hold null.
int UmockdevPrinterBed::Count() const
{
    return static_cast<int>(std::count_if(impl_->devices.begin(), impl_->devices.end(),
                                          [](const auto& device) { return device != nullptr; }));
}

std::string UmockdevPrinterBed::DeviceNode(int index) const
{
    // at() throws for an index past the last slot.
    return impl_->nodes.at(static_cast<std::size_t>(index));
}

void UmockdevPrinterBed::SetOutTap(OutTap tap)
{
    std::lock_guard lock(impl_->tapMutex);
    impl_->tap = std::move(tap);
}

int UmockdevPrinterBed::ClaimedInterfaces() const
{
    int n = 0;
    // Devices that were unplugged are not counted, so only what is plugged in now is reported.
    for (const auto& device : impl_->devices)
        n += device ? device->Claimed() : 0;
    return n;
}

std::vector<DiscardedUrb> UmockdevPrinterBed::Discarded() const
{
    std::vector<DiscardedUrb> all;
    // Devices in slot order, each one's entries in its own order. A device that was unplugged no
    // longer contributes.
    for (const auto& device : impl_->devices) {
        if (!device)
            continue;
        std::vector<DiscardedUrb> some = device->Discarded();
        all.insert(all.end(), some.begin(), some.end());
    }
    return all;
}

int UmockdevPrinterBed::UrbsInFlight() const
{
    int n = 0;
    for (const auto& device : impl_->devices)
        n += device ? device->InFlight() : 0;
    return n;
}

void ApplyUmockdevEnvironment(const std::string& root)
{
    // The usblp open rule before umockdev's preload: its opens go on to it.
    const std::string preload = "libumockdev-preload.so.0";
    // The open rule goes first and the umockdev preload after it, followed by anything already
    // set. When the preload is already listed, LD_PRELOAD is kept exactly as it is.
    const char* existing = std::getenv("LD_PRELOAD");
    std::string value = std::string(VANTREL_USBLP_OPEN_RULE) + ":" + preload;
    if (existing && *existing) {
        std::string current = existing;
        if (current.find(preload) != std::string::npos)
            value = current;
        else
            value += ":" + current;
    }
    ::setenv("LD_PRELOAD", value.c_str(), 1);
    ::setenv("UMOCKDEV_DIR", root.c_str(), 1);
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::string options = asan ? asan : "";
    // The flag is appended only when no value for it is present yet, so a value the user set wins.
    if (options.find("verify_asan_link_order") == std::string::npos) {
        if (!options.empty())
            options += ":";
        options += "verify_asan_link_order=0";
    }
    ::setenv("ASAN_OPTIONS", options.c_str(), 1);
}

bool UmockdevPreloaded()
{
    // The preload counts as loaded when its name appears among this process's mappings.
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find("libumockdev-preload") != std::string::npos)
            return true;
    }
    return false;
}

void RerunUnderPreload(char** argv, const char* name)
{
    constexpr const char* Guard = "VANTREL_UMOCKDEV_REEXEC";
    // The guard is already set when this run was itself made by an earlier RerunUnderPreload. The
    // preload then did not load, and returning instead of exec'ing again stops an endless loop.
    if (std::getenv(Guard)) {
        std::fprintf(stderr, "%s: libumockdev-preload.so.0 did not load\n", name);
        return;
    }
    ::setenv(Guard, "1", 1);
    // ApplyUmockdevEnvironment also sets UMOCKDEV_DIR, which is removed next, so the testbed made
    // in the new run sets it to its own root.
    ApplyUmockdevEnvironment("");
    ::unsetenv("UMOCKDEV_DIR");
    ::execv("/proc/self/exe", argv);
    // execv returns only on failure, with errno set.
    std::fprintf(stderr, "%s: cannot run itself again under the preload: %s\n", name, std::strerror(errno));
}

}  // namespace vantrel::emulator::umockdev
