#pragma once
// One printer behind a usbfs device node: answers the ioctls libusb sends
// (claiming, driver binding, URBs) from the printer's emulator. The ioctls
// arrive on umockdev's worker thread; observation comes from test threads.
#include <umockdev.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "emulator/KernelDriverModel.h"
#include "emulator/PrinterEmulator.h"
#include "emulator/umockdev/GObjectRef.h"
#include "emulator/umockdev/ReapSignal.h"
#include "emulator/umockdev/UmockdevPrinter.h"

namespace vantrel::emulator::umockdev {

class UsbfsDevice final {
public:
    UsbfsDevice(PrinterEmulator& printer, const UmockdevPrinterOptions& options, std::string node, OutTap tap);
    ~UsbfsDevice();
    UsbfsDevice(const UsbfsDevice&) = delete;
    UsbfsDevice& operator=(const UsbfsDevice&) = delete;

    // Makes the node at `nodePath` (inside the testbed's root) a reap signal
    // and starts answering ioctls on it. Throws std::runtime_error.
    void Attach(UMockdevTestbed* bed, const std::string& nodePath);
    // Stops answering: the handler stays attached until the testbed goes,
    // but no longer reaches this object.
    void Detach();

    int Claimed() const;   // 1 while a client holds the printer interface
    int InFlight() const;  // URBs submitted and not yet reaped
    std::vector<DiscardedUrb> Discarded() const;

private:
    // What an ioctl returns: its result, or -1 with errno `error`.
    struct Reply {
        long result = 0;
        int error = 0;
    };
    static Reply Ok(long result = 0) { return {result, 0}; }
    static Reply Fail(int error) { return {-1, error}; }

    struct Urb {
        UMockdevIoctlClient* client = nullptr;  // not referenced: clients_ keeps it alive
        GObjectRef<UMockdevIoctlData> data;     // the client's struct usbdevfs_urb
        gulong clientAddress = 0;
        bool done = false;
        uint8_t endpoint = 0;  // 0 for a control request
        std::chrono::steady_clock::time_point submitted;
    };

    static gboolean OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self);
    void Handle(UMockdevIoctlClient* client);
    Reply Dispatch(UMockdevIoctlClient* client);

    // One handler per ioctl.
    Reply GetCapabilities(UMockdevIoctlClient* client);
    Reply GetDriver(UMockdevIoctlClient* client);
    Reply DriverCommand(UMockdevIoctlClient* client);  // USBDEVFS_IOCTL: DISCONNECT / CONNECT
    Reply DisconnectClaim(UMockdevIoctlClient* client);
    Reply ClaimInterface(UMockdevIoctlClient* client);
    Reply ReleaseInterface(UMockdevIoctlClient* client);
    Reply SetInterface(UMockdevIoctlClient* client);
    Reply SetConfiguration(UMockdevIoctlClient* client);
    Reply Submit(UMockdevIoctlClient* client);
    Reply Discard(UMockdevIoctlClient* client);
    Reply Reap(UMockdevIoctlClient* client);

    TransferResult Bulk(uint8_t endpoint, uint8_t* buffer, std::size_t length, int& failure);
    TransferResult Control(uint8_t* buffer, std::size_t length);

    // umockdev does not say when a client closed its node; notice it here.
    void ForgetVanishedClients();
    void DropClient(UMockdevIoctlClient* client);
    void Know(UMockdevIoctlClient* client);

    bool Present() const { return printer_.Present(); }
    // Who holds the interface: the printer's host-side model, shared with the
    // in-process bus, keeps the state and counts every change. A printer that
    // another program holds shows as held through usbfs.
    KernelDriverModel& HostModel() const { return printer_.HostDriver(); }
    KernelDriverModel::Holder Holder() const;
    bool HeldBy(UMockdevIoctlClient* client) const;
    const char* DriverName() const;  // "usbfs", the kernel's driver, or "" when none is bound
    Reply Claim(UMockdevIoctlClient* client);
    void ReleaseClaim(bool reattach);
    bool EndpointActive(uint8_t endpoint) const;
    bool AnswersOn(uint8_t endpoint) const;
    void UpdateSignal();

    PrinterEmulator& printer_;
    const UmockdevPrinterOptions options_;
    const std::string node_;
    const OutTap tap_;
    std::unique_ptr<ReapSignal> signal_;
    GObjectRef<UMockdevIoctlBase> handler_;

    mutable std::mutex mutex_;
    std::vector<GObjectRef<UMockdevIoctlClient>> clients_;
    std::deque<Urb> urbs_;
    UMockdevIoctlClient* owner_ = nullptr;
    unsigned altSetting_ = 0;
    std::vector<DiscardedUrb> discarded_;
};

}  // namespace vantrel::emulator::umockdev
