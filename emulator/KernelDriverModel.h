#pragma once
// Who holds a printer's interface on the host, as a desktop's kernel sees it:
// the kernel's printer driver (bound by default, as on every desktop), nobody
// (detached), or a program through usbfs (claimed). Claiming is refused while
// the kernel driver is bound. Counts every step so that tests can tell what a
// user action did to the desktop's USB stack. Thread-safe.
#include <mutex>

#include "link/UsbBus.h"

namespace vantrel::emulator {

struct UsbCounts {
    int detaches = 0;         // the kernel driver was unbound
    int reattaches = 0;       // the kernel driver was bound again
    int claims = 0;
    int releases = 0;
    int setInterfaces = 0;    // SET_INTERFACE requests (they reset the endpoints)
    int controlRequests = 0;  // control transfers on endpoint 0
};

class KernelDriverModel {
public:
    enum class Holder { Kernel, None, Program };

    Holder State() const;
    bool Detach();      // Kernel -> None; false when the kernel driver was not bound
    link::UsbResult Reattach();  // None -> Kernel; UsbErrorBusy while a program holds the interface
    link::UsbResult Claim();  // None -> Program; UsbErrorBusy while the kernel driver or a program holds it
    bool Release();     // Program -> None; false when nobody had claimed it
    void NewDevice();   // a device plugged in: the kernel driver binds to it
    // Someone else unbound the kernel driver (a desktop that blacklists it,
    // another tool): Kernel -> None, not counted as a detach of ours.
    void UnbindElsewhere();
    void CountSetInterface();
    void CountControlRequest();

    UsbCounts Counts() const;

private:
    mutable std::mutex mutex_;
    Holder holder_ = Holder::Kernel;
    UsbCounts counts_;
};

}  // namespace vantrel::emulator
