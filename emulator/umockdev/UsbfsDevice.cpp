/*
 * Answers the usbfs ioctls for one emulated printer. umockdev raises handle-ioctl, OnIoctl passes
 * it to Handle, and Handle, holding the mutex, drops clients that disconnected, records the
 * caller, sends the request through Dispatch to one handler and completes the ioctl with the
 * returned Reply. Who holds the interface comes from owner_, the printer's open result and its
 * host-side KernelDriverModel, all read through Holder. Claims, releases and driver detach or
 * reattach go through that model. Attach must run before any ioctl arrives, because dropping a
 * client reaches UpdateSignal, which uses signal_.
 */
#include "emulator/umockdev/UsbfsDevice.h"

#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "emulator/umockdev/UsbDescriptors.h"
#include "emulator/umockdev/UsbfsArgument.h"
#include "link/UsbBus.h"

namespace vantrel::emulator::umockdev {

using link::UsbErrorAccess;
using link::UsbErrorBusy;
using link::UsbErrorNoDevice;
using link::UsbOk;
namespace {

// Only zero-length packets and the lifted packet-size limit are advertised to
// USBDEVFS_GET_CAPABILITIES; every other capability bit stays clear.
constexpr uint32_t Capabilities = USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_NO_PACKET_SIZE_LIM;
// Names reported by GETDRIVER and compared by DISCONNECT_CLAIM: this one while the kernel holds
// the interface, UsbfsDriver while a program holds it.
constexpr const char* KernelDriver = "usblp";
constexpr const char* UsbfsDriver = "usbfs";

}  // namespace

// Only stores its arguments; nothing answers ioctls until Attach.
UsbfsDevice::UsbfsDevice(PrinterEmulator& printer, const UmockdevPrinterOptions& options, std::string node,
                         OutTap tap)
    : printer_(printer), options_(options), node_(std::move(node)), tap_(std::move(tap))
{
}

// Releases the URB data and client references under the same mutex every ioctl handler holds.
UsbfsDevice::~UsbfsDevice()
{
    std::lock_guard lock(mutex_);
    urbs_.clear();
    clients_.clear();
}

// signal_ is created before the handler is connected, because the first ioctl may already need it.
// `this` is the signal's user data, which OnIoctl casts back. If attaching fails, the exception
// leaves handler_ and signal_ set.
void UsbfsDevice::Attach(UMockdevTestbed* bed, const std::string& nodePath)
{
    signal_ = std::make_unique<ReapSignal>(nodePath);
    handler_.reset(umockdev_ioctl_base_new());
    g_signal_connect(handler_.get(), "handle-ioctl", G_CALLBACK(&UsbfsDevice::OnIoctl), this);
    g_autoptr(GError) error = nullptr;
    if (!umockdev_testbed_attach_ioctl(bed, node_.c_str(), handler_.get(), &error))
        throw std::runtime_error("umockdev_testbed_attach_ioctl " + node_ + ": " +
                                 (error ? error->message : "unknown error"));
}

// Disconnects by user data, matching the `this` given in Attach; before Attach handler_ is null
// and nothing happens.
void UsbfsDevice::Detach()
{
    if (handler_)
        g_signal_handlers_disconnect_by_data(handler_.get(), this);
}

// A printer held by another program makes Holder report Program while owner_ is null, so that case
// counts as 0.
int UsbfsDevice::Claimed() const
{
    std::lock_guard lock(mutex_);
    return Holder() == KernelDriverModel::Holder::Program && owner_ ? 1 : 0;
}

// Completed URBs that are waiting to be reaped count too, since they stay in urbs_ until Reap.
int UsbfsDevice::InFlight() const
{
    std::lock_guard lock(mutex_);
    return static_cast<int>(urbs_.size());
}

std::vector<DiscardedUrb> UsbfsDevice::Discarded() const
{
    std::lock_guard lock(mutex_);
    return discarded_;
}

// Dispatch answers every request, with ENOTTY for unknown ones, so the handler always reports the
// ioctl as handled.
gboolean UsbfsDevice::OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self)
{
    static_cast<UsbfsDevice*>(self)->Handle(client);
    return TRUE;
}

// Vanished clients are dropped before the caller is recorded, so their URBs and any claim they
// held are gone before this request is looked at. A Reply with an error completes as -1 with that
// errno; otherwise its result is returned.
void UsbfsDevice::Handle(UMockdevIoctlClient* client)
{
    std::lock_guard lock(mutex_);
    ForgetVanishedClients();
    Know(client);
    Reply reply = Dispatch(client);
    umockdev_ioctl_client_complete(client, reply.error ? -1 : reply.result, reply.error);
}

UsbfsDevice::Reply UsbfsDevice::Dispatch(UMockdevIoctlClient* client)
{
    gulong request = umockdev_ioctl_client_get_request(client);
    // A client may still reap and discard what it submitted after the printer went.
    if (request == USBDEVFS_REAPURBNDELAY || request == USBDEVFS_REAPURB)
        return Reap(client);
    if (request == USBDEVFS_DISCARDURB)
        return Discard(client);
    // This runs for every release before the presence check, so whatever it changes is already
    // visible to Present below and to ReleaseInterface's open-result test.
    if (request == USBDEVFS_RELEASEINTERFACE)
        printer_.CatchUpRemovalAtRelease();
    // Every request past this point needs the printer; while it is absent they all fail with
    // ENODEV.
    if (!Present())
        return Fail(ENODEV);
    switch (request) {
    case USBDEVFS_GET_CAPABILITIES: return GetCapabilities(client);
    case USBDEVFS_GET_SPEED: return Ok(3);  // USB_SPEED_HIGH
    case USBDEVFS_GETDRIVER: return GetDriver(client);
    case USBDEVFS_IOCTL: return DriverCommand(client);
    case USBDEVFS_DISCONNECT_CLAIM: return DisconnectClaim(client);
    case USBDEVFS_CLAIMINTERFACE: return ClaimInterface(client);
    case USBDEVFS_RELEASEINTERFACE: return ReleaseInterface(client);
    case USBDEVFS_SETINTERFACE: return SetInterface(client);
    case USBDEVFS_SETCONFIGURATION: return SetConfiguration(client);
    // Accepted with no effect on any state.
    case USBDEVFS_CLEAR_HALT:
    case USBDEVFS_RESETEP:
    case USBDEVFS_RESET: return Ok();
    case USBDEVFS_SUBMITURB: return Submit(client);
    default: return Fail(ENOTTY);
    }
}

UsbfsDevice::Reply UsbfsDevice::GetCapabilities(UMockdevIoctlClient* client)
{
    auto* caps = ArgumentAs<uint32_t>(client);
    if (!caps)
        return Fail(EFAULT);
    *caps = Capabilities;
    return Ok();
}

// Another interface number, or no driver bound, gives ENODATA. The whole name buffer is zeroed
// before copying, so the bytes after the name are zero.
UsbfsDevice::Reply UsbfsDevice::GetDriver(UMockdevIoctlClient* client)
{
    auto* get = ArgumentAs<usbdevfs_getdriver>(client);
    if (!get)
        return Fail(EFAULT);
    if (get->interface != options_.interfaceNumber || Holder() == KernelDriverModel::Holder::None)
        return Fail(ENODATA);
    std::memset(get->driver, 0, sizeof get->driver);
    std::strcpy(get->driver, DriverName());
    return Ok();
}

UsbfsDevice::Reply UsbfsDevice::DriverCommand(UMockdevIoctlClient* client)
{
    auto* command = ArgumentAs<usbdevfs_ioctl>(client);
    if (!command)
        return Fail(EFAULT);
    if (command->ifno != options_.interfaceNumber)
        return Fail(EINVAL);
    // ioctl_code is a signed field, so it is cast to compare it with the request macros.
    // DISCONNECT drops this device's claim without reattaching, then detaches the host model.
    if (unsigned(command->ioctl_code) == USBDEVFS_DISCONNECT) {
        if (Holder() == KernelDriverModel::Holder::None)
            return Fail(ENODATA);
        if (Holder() == KernelDriverModel::Holder::Program)
            ReleaseClaim(/*reattach=*/false);
        HostModel().Detach();
        return Ok();
    }
    // CONNECT fails while a program holds the interface, returns 0 if the kernel already has it,
    // and otherwise reattaches and returns 1.
    if (unsigned(command->ioctl_code) == USBDEVFS_CONNECT) {
        if (Holder() == KernelDriverModel::Holder::Program)
            return Fail(EBUSY);
        if (Holder() == KernelDriverModel::Holder::Kernel)
            return Ok();
        HostModel().Reattach();
        return Ok(1);  // a driver was bound
    }
    return Fail(ENOTTY);
}

UsbfsDevice::Reply UsbfsDevice::DisconnectClaim(UMockdevIoctlClient* client)
{
    auto* dc = ArgumentAs<usbdevfs_disconnect_claim>(client);
    if (!dc)
        return Fail(EFAULT);
    if (dc->interface != options_.interfaceNumber)
        return Fail(EINVAL);
    // The name is forced to end inside its buffer so strcmp cannot read past it. Example: the
    // kernel holds with "usblp" and IF_DRIVER names "usblp", so the driver is detached and Claim
    // follows. With EXCEPT_DRIVER and the same name, nothing is detached and Claim reports EBUSY.
    dc->driver[sizeof dc->driver - 1] = 0;
    bool matches = std::strcmp(dc->driver, DriverName()) == 0;
    bool disconnect = Holder() != KernelDriverModel::Holder::None;
    if ((dc->flags & USBDEVFS_DISCONNECT_CLAIM_IF_DRIVER) && !matches)
        disconnect = false;
    if ((dc->flags & USBDEVFS_DISCONNECT_CLAIM_EXCEPT_DRIVER) && matches)
        disconnect = false;
    if (disconnect && Holder() == KernelDriverModel::Holder::Kernel)
        HostModel().Detach();
    return Claim(client);
}

UsbfsDevice::Reply UsbfsDevice::ClaimInterface(UMockdevIoctlClient* client)
{
    auto* interface = ArgumentAs<unsigned>(client);
    if (!interface)
        return Fail(EFAULT);
    if (*interface != options_.interfaceNumber)
        return Fail(ENOENT);
    return Claim(client);
}

UsbfsDevice::Reply UsbfsDevice::ReleaseInterface(UMockdevIoctlClient* client)
{
    auto* interface = ArgumentAs<unsigned>(client);
    if (!interface)
        return Fail(EFAULT);
    // The removed-device case is checked before the interface number, so the holder's claim is
    // dropped and ENODEV returned even for a wrong interface.
    if (printer_.OpenResult() == UsbErrorNoDevice && HeldBy(client)) {
        // As the kernel answers for a device it has removed.
        ReleaseClaim(/*reattach=*/false);
        return Fail(ENODEV);
    }
    // A wrong interface number, or a caller that does not hold the claim, gives EINVAL.
    if (*interface != options_.interfaceNumber || !HeldBy(client))
        return Fail(EINVAL);
    ReleaseClaim(/*reattach=*/false);
    return Ok();
}

UsbfsDevice::Reply UsbfsDevice::SetInterface(UMockdevIoctlClient* client)
{
    auto* set = ArgumentAs<usbdevfs_setinterface>(client);
    if (!set)
        return Fail(EFAULT);
    if (set->interface != options_.interfaceNumber)
        return Fail(EINVAL);
    if (!HeldBy(client)) {
        // The implicit claim happens before the altsetting is checked, so a rejected altsetting
        // still leaves the caller holding the interface.
        Reply claimed = Claim(client);  // usbfs claims implicitly
        if (claimed.error)
            return claimed;
    }
    // With unidirectionalFirst, altsettings 0 and 1 are accepted and 2 is rejected; otherwise only
    // 0. altSetting_ decides whether the IN endpoints are active.
    unsigned settings = options_.unidirectionalFirst ? 2 : 1;
    if (set->altsetting >= settings)
        return Fail(EINVAL);
    altSetting_ = set->altsetting;
    HostModel().CountSetInterface();
    return Ok();
}

UsbfsDevice::Reply UsbfsDevice::SetConfiguration(UMockdevIoctlClient* client)
{
    auto* value = ArgumentAs<unsigned>(client);
    if (!value)
        return Fail(EFAULT);
    // Only the device's one configuration value is accepted; nothing is stored.
    return *value == ConfigurationValue ? Ok() : Fail(EINVAL);
}

KernelDriverModel::Holder UsbfsDevice::Holder() const
{
    // The open result overrides the host model, so a busy printer reads as Program even when
    // owner_ is null.
    if (printer_.OpenResult() == UsbErrorBusy)
        return KernelDriverModel::Holder::Program;  // another program holds it through usbfs
    return HostModel().State();
}

bool UsbfsDevice::HeldBy(UMockdevIoctlClient* client) const
{
    return Holder() == KernelDriverModel::Holder::Program && owner_ == client;
}

const char* UsbfsDevice::DriverName() const
{
    switch (Holder()) {
    case KernelDriverModel::Holder::Program: return UsbfsDriver;
    case KernelDriverModel::Holder::Kernel: return KernelDriver;
    case KernelDriverModel::Holder::None: break;
    }
    return "";
}

// Open-result errors come first. A repeat claim by the owner succeeds. Any other client gets
// EBUSY, including the case where another program holds the printer and owner_ is null.
UsbfsDevice::Reply UsbfsDevice::Claim(UMockdevIoctlClient* client)
{
    switch (printer_.OpenResult()) {
    case UsbErrorBusy: return Fail(EBUSY);
    case UsbErrorAccess: return Fail(EACCES);
    case UsbErrorNoDevice: return Fail(ENODEV);
    default: break;
    }
    if (Holder() == KernelDriverModel::Holder::Program)
        return owner_ == client ? Ok() : Fail(EBUSY);
    if (HostModel().Claim() != UsbOk)
        return Fail(EBUSY);  // the kernel driver holds it
    owner_ = client;
    return Ok();
}

void UsbfsDevice::ReleaseClaim(bool reattach)
{
    // altSetting_ goes back to 0, so IN endpoints that depend on altsetting 1 stop being active.
    // Only a vanished holder is reattached.
    HostModel().Release();
    if (reattach)
        HostModel().Reattach();
    owner_ = nullptr;
    altSetting_ = 0;
}

void UsbfsDevice::ForgetVanishedClients()
{
    for (auto it = clients_.begin(); it != clients_.end();) {
        if (umockdev_ioctl_client_get_connected(it->get())) {
            ++it;
            continue;
        }
        // DropClient runs while clients_ still holds the reference, so the pointer used to match
        // URBs and owner_ stays valid. erase then returns the next element.
        DropClient(it->get());
        it = clients_.erase(it);
    }
}

void UsbfsDevice::DropClient(UMockdevIoctlClient* client)
{
    // Every URB of the client goes, completed or not. If the client held the interface, the
    // interface is returned to the kernel driver.
    std::erase_if(urbs_, [client](const Urb& urb) { return urb.client == client; });
    UpdateSignal();
    if (HeldBy(client))
        ReleaseClaim(/*reattach=*/true);
}

void UsbfsDevice::Know(UMockdevIoctlClient* client)
{
    auto known = [client](const GObjectRef<UMockdevIoctlClient>& c) { return c.get() == client; };
    // A linear search keeps exactly one reference per client.
    if (std::none_of(clients_.begin(), clients_.end(), known))
        clients_.push_back(RefObject(client));
}

}  // namespace vantrel::emulator::umockdev
