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

bool KernelDriverModel::Detach()
{
    std::lock_guard lock(mutex_);
    if (holder_ != Holder::Kernel)
        return false;
    holder_ = Holder::None;
    ++counts_.detaches;
    return true;
}

UsbResult KernelDriverModel::Reattach()
{
    std::lock_guard lock(mutex_);
    if (holder_ == Holder::Program)
        return UsbErrorBusy;
    if (holder_ == Holder::None) {
        holder_ = Holder::Kernel;
        ++counts_.reattaches;
    }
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

void KernelDriverModel::NewDevice()
{
    std::lock_guard lock(mutex_);
    holder_ = Holder::Kernel;
}

void KernelDriverModel::UnbindElsewhere()
{
    std::lock_guard lock(mutex_);
    if (holder_ == Holder::Kernel)
        holder_ = Holder::None;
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
