#pragma once
// Presents PrinterEmulators as USB printers inside a umockdev testbed, so that
// the unchanged libusb path (LibusbBus) talks to them through usbfs ioctls.
//
// The testbed lives in this process: it owns the sysfs tree, the device nodes
// and the ioctl handler, which runs on umockdev's own worker thread. The
// program that uses libusb runs with libumockdev-preload.so.0 preloaded and
// UMOCKDEV_DIR pointing at Root(): either this very process (tests) or a child
// (the vantrel-usb-printer launcher).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "emulator/PrinterEmulator.h"

namespace vantrel::emulator::umockdev {

struct UmockdevPrinterOptions {
    uint16_t vendorId = 0x1209;   // pid.codes test range: not a real vendor
    uint16_t productId = 0x4200;
    std::string manufacturer = "Vantrel";
    std::string product = "LX-4200";
    // Two alternate settings of the printer interface: 0 unidirectional
    // (protocol 1, bulk OUT only) and 1 bidirectional (protocol 2, bulk OUT
    // and IN); the bulk IN endpoint exists only in setting 1. Otherwise one
    // setting, protocol 2, with both endpoints.
    bool unidirectionalFirst = false;
    // The printer interface's number. Interfaces below it are vendor-specific
    // ones without endpoints, as on a multi-function printer, or with
    // ippOverUsbBelow IPP-over-USB ones (class 7, subclass 1, protocol 4,
    // with bulk endpoints of their own that stall), as on a printer that
    // also speaks IPP over USB.
    uint8_t interfaceNumber = 0;
    bool ippOverUsbBelow = false;
    // The bulk OUT endpoints of the printer interface (in every setting) and
    // the bulk IN endpoints of the bidirectional setting, in descriptor order.
    // The printer takes data on the first OUT and answers on the first IN; a
    // transfer on any other stalls.
    std::vector<uint8_t> bulkOutEndpoints = {0x01};
    std::vector<uint8_t> bulkInEndpoints = {0x81};
    // The kernel printer driver's copy of the device ID (sysfs ieee1284_id)
    // ends with a line feed, as sysfs attributes of some kernels do.
    bool deviceIdEndsWithLineFeed = false;
};

// A URB that never completed and that the host gave up on (DISCARDURB): how
// long after its submission that came. libusb handles time-outs itself and
// discards the URB when the time-out given to it runs out, so this is where a
// time-out shows through usbfs.
struct DiscardedUrb {
    uint8_t endpoint = 0;  // 0 for a control request
    long afterMs = 0;
};

// Observer of every OUT transfer the printer accepted, called on the handler
// thread as it arrives.
using OutTap = std::function<void(const uint8_t* data, std::size_t length)>;

class UmockdevPrinterBed {
public:
    // Creates the testbed (and sets UMOCKDEV_DIR in this process) with a root hub on bus 1.
    UmockdevPrinterBed();
    ~UmockdevPrinterBed();
    UmockdevPrinterBed(const UmockdevPrinterBed&) = delete;
    UmockdevPrinterBed& operator=(const UmockdevPrinterBed&) = delete;

    const std::string& Root() const;

    // Presents `printer` as the next device on bus 1 (port n, address n + 1).
    // The printer must outlive the bed. A printer whose faults say it is
    // absent is not added; false then.
    bool Add(PrinterEmulator& printer, const UmockdevPrinterOptions& options = {});
    // Unplugs the printer at `index` (in the order added) and plugs `printer`
    // in at the same port, as another device would be: a new address and
    // device node, the same port path, as many devices as before. The host
    // learns of both through uevents. `printer` must outlive the bed.
    void Replace(int index, PrinterEmulator& printer, const UmockdevPrinterOptions& options = {});
    // Unplugs the printer at `port` (its "remove" uevent tells the host);
    // false when none is there.
    bool Unplug(int port);
    // Plugs `printer` in at `port` as a new device (a new address and device
    // node; "add" uevents); false when the port is taken or the printer's
    // faults say it is absent. `printer` must outlive the bed.
    bool PlugIn(int port, PrinterEmulator& printer, const UmockdevPrinterOptions& options = {});
    int Count() const;  // printers plugged in now
    std::string DeviceNode(int index) const;  // "/dev/bus/usb/001/002" for the first printer; "" once unplugged

    void SetOutTap(OutTap tap);

    // Observation for tests: interfaces claimed through usbfs right now, and
    // URBs submitted and not yet reaped, over all printers.
    int ClaimedInterfaces() const;
    int UrbsInFlight() const;
    // Every discarded URB so far, over all printers, in order.
    std::vector<DiscardedUrb> Discarded() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// Sets up `environment` entries for a process that should see the bed:
// LD_PRELOAD gains the usblp open rule and libumockdev-preload.so.0 (first,
// in that order), UMOCKDEV_DIR = root, and ASAN_OPTIONS gains
// verify_asan_link_order=0 (other options kept).
void ApplyUmockdevEnvironment(const std::string& root);

// Whether libumockdev-preload.so.0 is loaded in this process: only then do
// the uevents of a testbed reach the host side (libudev finds the devices
// they name in the testbed's sysfs).
bool UmockdevPreloaded();
// Runs this program again, with the same arguments, with the preload (and
// no UMOCKDEV_DIR: the testbed it makes sets it). Returns only on failure,
// saying so on stderr under `name`: when the exec failed, or when the preload
// did not load in the run it made before.
void RerunUnderPreload(char** argv, const char* name);

}  // namespace vantrel::emulator::umockdev
