#pragma once
// Who holds a printer's interface on the host, as a desktop's kernel sees it:
// the kernel's printer driver (bound by default, as on every desktop), nobody
// (detached), or a program through usbfs (claimed). Claiming is refused while
// the kernel driver is bound. A device exported to another machine over
// USB/IP has no interface driver and can be claimed, as the real kernel
// lets it be: only the program's own care keeps it from doing so. The kernel driver keeps the device ID it read when it
// bound, and has a device file that one job at a time can hold open; a detach
// while a job holds it cuts the job. Counts every step so that tests can tell
// what a user action did to the desktop's USB stack. Thread-safe.
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "link/UsbBus.h"

namespace vantrel::emulator {

struct UsbCounts {
    int detaches = 0;         // the kernel driver was unbound
    int reattaches = 0;       // the kernel driver was bound again
    int claims = 0;
    int releases = 0;
    int setInterfaces = 0;    // SET_INTERFACE requests (they reset the endpoints)
    int controlRequests = 0;  // control transfers on endpoint 0
    int jobsCut = 0;          // detaches while a job held the kernel driver's device file
    int jobRefusals = 0;      // claims the bus refused because a job held the device file
};

class KernelDriverModel {
public:
    enum class Holder { Kernel, None, Program };
    // The kernel driver's device file, as the real driver names the first one.
    static constexpr const char* DeviceFile = "/dev/usb/lp0";

    Holder State() const;
    bool Detach();      // Kernel -> None; false when the kernel driver was not bound
    link::UsbResult Reattach();  // None -> Kernel; UsbErrorBusy while a program holds the interface
    link::UsbResult Claim();  // None -> Program; UsbErrorBusy while the kernel driver or a program holds it
    bool Release();     // Program -> None; false when nobody had claimed it
    void NewDevice();   // a device plugged in: the kernel driver binds to it
    // Someone else unbound the kernel driver (a desktop that blacklists it,
    // another tool): Kernel -> None, not counted as a detach of ours.
    void UnbindElsewhere();
    // A job opens the kernel driver's device file, as `process` ("cat
    // (process 42)"); false, as EBUSY, while one has it open already or no
    // kernel driver is bound.
    bool OpenDeviceFile(const std::string& process);
    void CloseDeviceFile();
    std::optional<std::string> DeviceFileHolder() const;
    void CountJobRefusal();
    // Whether the bound kernel driver keeps the device ID (sysfs ieee1284_id;
    // true by default, as on current kernels).
    void SetKeepsDeviceId(bool keeps);
    // As the real driver: bound a moment before the file of its copy is
    // there. After each NewDevice, the first `looks` looks at the copy
    // (TakeLookAtCopy) find the driver bound without one.
    void SetCopyLagsBind(int looks);
    // One look at the copy: false while it is not there yet.
    bool TakeLookAtCopy();
    bool KeepsDeviceId() const;
    // usbip bind: the kernel driver lets go and the USB/IP server serves the
    // device to another machine; Unexport (usbip unbind) binds the driver again.
    void Export();
    void Unexport();
    bool Exported() const;
    // The device was imported from another machine over USB/IP.
    void SetRemote(bool remote);
    bool Remote() const;
    // Told of every change of holder or device file (the umockdev presentation
    // mirrors them in its sysfs), outside the lock.
    void OnChange(std::function<void()> observer);

    void CountSetInterface();
    void CountControlRequest();

    UsbCounts Counts() const;

private:
    void Changed();

    mutable std::mutex mutex_;
    Holder holder_ = Holder::Kernel;
    UsbCounts counts_;
    std::optional<std::string> deviceFileHolder_;
    bool keepsDeviceId_ = true;
    int copyLag_ = 0;          // looks without the copy after each bind
    int copyMissingLooks_ = 0;  // left since the last bind
    bool remote_ = false;
    bool exported_ = false;
    std::function<void()> observer_;
};

}  // namespace vantrel::emulator
