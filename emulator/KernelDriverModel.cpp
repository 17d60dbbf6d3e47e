/*
 * Keeps, under one mutex, who holds a printer interface on the host (the kernel driver, nobody, or
 * a program), who has the kernel driver's device file open, and the USB/IP flags, with a counter
 * for each step. Each transition checks the current holder and refuses, or does nothing, when it
 * does not fit. Methods that change the holder through the kernel driver, or change the device
 * file or the ID setting, call Changed after their lock is released, so the observer may call back
 * in. Claim and Release change the holder without calling it.
 */
#include "emulator/KernelDriverModel.h"

namespace vantrel::emulator {

using link::UsbErrorBusy;
using link::UsbOk;
using link::UsbResult;

KernelDriverModel::Holder KernelDriverModel::State() const
{
    std::lock_guard lock(mutex_);
    return holder_;
}

// A detach while a job holds the device file counts both a detach and a cut job, and forgets the
// holder. An unbound or claimed interface returns false, with nothing counted and no observer
// told.
bool KernelDriverModel::Detach()
{
    {
        std::lock_guard lock(mutex_);
        if (holder_ != Holder::Kernel)
            return false;
        holder_ = Holder::None;
        ++counts_.detaches;
        if (deviceFileHolder_) {
            // The kernel lets it happen: the job's writer gets ENODEV.
            ++counts_.jobsCut;
            deviceFileHolder_.reset();
        }
    }
    Changed();
    return true;
}

// Only None to Kernel counts as a reattach. An already bound kernel driver still gives UsbOk and a
// notification.
UsbResult KernelDriverModel::Reattach()
{
    std::unique_lock lock(mutex_);
    if (holder_ == Holder::Program)
        return UsbErrorBusy;
    if (holder_ == Holder::None) {
        holder_ = Holder::Kernel;
        ++counts_.reattaches;
    }
    // Unlocked before notifying, because Changed locks the same mutex.
    lock.unlock();
    Changed();
    return UsbOk;
}

UsbResult KernelDriverModel::Claim()
{
    std::lock_guard lock(mutex_);
    if (holder_ != Holder::None)
        return UsbErrorBusy;
    holder_ = Holder::Program;
    ++counts_.claims;
    return UsbOk;
}

bool KernelDriverModel::Release()
{
    std::lock_guard lock(mutex_);
    if (holder_ != Holder::Program)
        return false;
    holder_ = Holder::None;
    ++counts_.releases;
    return true;
}

// An exported device comes back with no driver bound, and any other device with the kernel driver
// bound. The job's hold on the device file is dropped and the copy-lag countdown starts again.
void KernelDriverModel::NewDevice()
{
    {
        std::lock_guard lock(mutex_);
        holder_ = exported_ ? Holder::None : Holder::Kernel;  // usbip-host binds a device it exports again
        deviceFileHolder_.reset();
        copyMissingLooks_ = copyLag_;
    }
    Changed();
}

void KernelDriverModel::SetCopyLagsBind(int looks)
{
    std::lock_guard lock(mutex_);
    copyLag_ = looks;
}

// With SetCopyLagsBind(2), the first two looks after NewDevice return false and the third returns
// true. The setting has no effect until the next NewDevice.
bool KernelDriverModel::TakeLookAtCopy()
{
    std::lock_guard lock(mutex_);
    if (copyMissingLooks_ == 0)
        return true;
    --copyMissingLooks_;
    return false;
}

void KernelDriverModel::UnbindElsewhere()
{
    {
        std::lock_guard lock(mutex_);
        if (holder_ == Holder::Kernel)
            holder_ = Holder::None;
        deviceFileHolder_.reset();
    }
    Changed();
}

bool KernelDriverModel::OpenDeviceFile(const std::string& process)
{
    {
        std::lock_guard lock(mutex_);
        if (holder_ != Holder::Kernel || deviceFileHolder_)
            return false;
        deviceFileHolder_ = process;
    }
    Changed();
    return true;
}

void KernelDriverModel::CloseDeviceFile()
{
    {
        std::lock_guard lock(mutex_);
        deviceFileHolder_.reset();
    }
    Changed();
}

std::optional<std::string> KernelDriverModel::DeviceFileHolder() const
{
    std::lock_guard lock(mutex_);
    return deviceFileHolder_;
}

void KernelDriverModel::CountJobRefusal()
{
    std::lock_guard lock(mutex_);
    ++counts_.jobRefusals;
}

void KernelDriverModel::SetKeepsDeviceId(bool keeps)
{
    {
        std::lock_guard lock(mutex_);
        keepsDeviceId_ = keeps;
    }
    Changed();
}

bool KernelDriverModel::KeepsDeviceId() const
{
    std::lock_guard lock(mutex_);
    return keepsDeviceId_;
}

void KernelDriverModel::Export()
{
    {
        std::lock_guard lock(mutex_);
        if (holder_ == Holder::Kernel)
            holder_ = Holder::None;
        exported_ = true;
        deviceFileHolder_.reset();
    }
    Changed();
}

void KernelDriverModel::Unexport()
{
    {
        std::lock_guard lock(mutex_);
        // The driver binds again only when nobody claimed the interface while it was exported.
        if (exported_ && holder_ == Holder::None)
            holder_ = Holder::Kernel;
        exported_ = false;
    }
    Changed();
}

bool KernelDriverModel::Exported() const
{
    std::lock_guard lock(mutex_);
    return exported_;
}

void KernelDriverModel::SetRemote(bool remote)
{
    std::lock_guard lock(mutex_);
    remote_ = remote;
}

bool KernelDriverModel::Remote() const
{
    std::lock_guard lock(mutex_);
    return remote_;
}

void KernelDriverModel::OnChange(std::function<void()> observer)
{
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

// The observer is copied under the lock and called after it is released, so it may read State and
// the other accessors without blocking on this mutex.
void KernelDriverModel::Changed()
{
    std::function<void()> observer;
    {
        std::lock_guard lock(mutex_);
        observer = observer_;
    }
    if (observer)
        observer();
}

void KernelDriverModel::CountSetInterface()
{
    std::lock_guard lock(mutex_);
    ++counts_.setInterfaces;
}

void KernelDriverModel::CountControlRequest()
{
    std::lock_guard lock(mutex_);
    ++counts_.controlRequests;
}

UsbCounts KernelDriverModel::Counts() const
{
    std::lock_guard lock(mutex_);
    return counts_;
}

}  // namespace vantrel::emulator
