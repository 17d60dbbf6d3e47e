// The URB side of the usbfs device: submitting, discarding and reaping
// bulk and control transfers.
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

#include "emulator/umockdev/UsbDescriptors.h"
#include "emulator/umockdev/UsbfsArgument.h"
#include "emulator/umockdev/UsbfsDevice.h"

namespace vantrel::emulator::umockdev {
namespace {

// Gives the URB status as a negative errno. Failed uses the caller's errno, so EPIPE becomes
// -EPIPE. Values outside the enum give -EIO. Submit never passes Timeout here.
int StatusOf(TransferOutcome outcome, int failure)
{
    switch (outcome) {
    case TransferOutcome::Done: return 0;
    case TransferOutcome::Failed: return -failure;
    case TransferOutcome::NoDevice: return -ENODEV;
    case TransferOutcome::Timeout: return 0;
    }
    return -EIO;
}

uint16_t Little16(const uint8_t* bytes)
{
    // Little-endian read: bytes 0x34, 0x12 give 0x1234.
    return uint16_t(bytes[0] | (bytes[1] << 8));
}

}  // namespace

UsbfsDevice::Reply UsbfsDevice::Submit(UMockdevIoctlClient* client)
{
    GObjectRef<UMockdevIoctlData> urbData = ResolveArgument(client, sizeof(usbdevfs_urb));
    if (!urbData)
        return Fail(EFAULT);
    auto* urb = reinterpret_cast<usbdevfs_urb*>(urbData->data);
    // A length of 0 leaves buffer null, which Bulk handles for OUT transfers.
    if (urb->buffer_length < 0)
        return Fail(EINVAL);
    std::size_t length = static_cast<std::size_t>(urb->buffer_length);
    uint8_t* buffer = nullptr;
    if (length > 0) {
        g_autoptr(GError) error = nullptr;
        // The URB data keeps the buffer once resolved.
        g_autoptr(UMockdevIoctlData) bufferData =
            umockdev_ioctl_data_resolve(urbData.get(), offsetof(usbdevfs_urb, buffer), length, &error);
        if (!bufferData)
            return Fail(EFAULT);
        buffer = bufferData->data;
    }

    TransferResult result;
    int failure = EIO;
    if (urb->type == USBDEVFS_URB_TYPE_BULK) {
        // A bulk URB needs the caller's claim and an active endpoint. It fails with EBUSY when
        // someone else holds the interface and with ENOENT otherwise.
        if (!HeldBy(client) || !EndpointActive(urb->endpoint))
            return Fail(Holder() == KernelDriverModel::Holder::Program && owner_ != client ? EBUSY : ENOENT);
        result = Bulk(urb->endpoint, buffer, length, failure);
    } else if (urb->type == USBDEVFS_URB_TYPE_CONTROL && length >= 8) {
        failure = EPIPE;  // a control request the printer refuses stalls
        // Control URBs need the 8-byte setup packet but no claim. Each one is counted before the
        // printer answers, whether or not it accepts it.
        HostModel().CountControlRequest();
        result = Control(buffer, length);
    } else {
        // Other URB types, and control URBs shorter than a setup packet, are rejected.
        return Fail(EINVAL);
    }

    Urb pending;
    pending.client = client;
    pending.clientAddress = urbData->client_addr;
    pending.endpoint = urb->type == USBDEVFS_URB_TYPE_BULK ? urb->endpoint : 0;
    pending.submitted = std::chrono::steady_clock::now();
    // A timed-out transfer stays queued as not done, with its status untouched, until a discard
    // completes it or its client is dropped.
    if (result.outcome != TransferOutcome::Timeout) {
        urb->status = StatusOf(result.outcome, failure);
        urb->actual_length = result.outcome == TransferOutcome::Done ? result.transferred : 0;
        pending.done = true;
    }
    // pending takes over the client's URB, and Reap hands that URB back later.
    pending.data = std::move(urbData);
    urbs_.push_back(std::move(pending));
    UpdateSignal();
    return Ok();
}

TransferResult UsbfsDevice::Bulk(uint8_t endpoint, uint8_t* buffer, std::size_t length, int& failure)
{
    // Only the first listed endpoint of each direction is served; other active endpoints accept
    // the URB but stall.
    if (!AnswersOn(endpoint)) {
        failure = EPIPE;  // a bulk endpoint the printer does not use stalls
        return {TransferOutcome::Failed, 0};
    }
    if (endpoint & 0x80)
        return printer_.BulkIn(buffer, length);
    static const uint8_t none = 0;
    // A zero-length OUT has no buffer, so the printer gets a valid pointer to one static byte. The
    // tap sees only OUT data the printer accepted.
    const uint8_t* data = buffer ? buffer : &none;
    TransferResult result = printer_.BulkOut(data, length);
    if (result.outcome == TransferOutcome::Done && tap_)
        tap_(data, length);
    return result;
}

TransferResult UsbfsDevice::Control(uint8_t* buffer, std::size_t length)
{
    uint8_t requestType = buffer[0];
    uint8_t request = buffer[1];
    uint16_t value = Little16(buffer + 2);
    uint16_t index = Little16(buffer + 4);
    uint16_t wLength = Little16(buffer + 6);
    // Example: wLength 1024 with a buffer_length of 264 gives room 256, so a reply never exceeds
    // either limit.
    std::size_t room = std::min<std::size_t>(wLength, length - 8);
    uint8_t* data = buffer + 8;
    if (requestType == 0xA1 && request == 0) {  // printer class GET_DEVICE_ID
        TransferResult result = printer_.DeviceIdRequest(data, room, -1, value, index);
        // Addressed to another interface: the printer interface does not see it.
        if ((index >> 8) != options_.interfaceNumber && result.outcome == TransferOutcome::Done)
            return {TransferOutcome::Failed, 0};
        return result;
    }
    if (requestType == 0xA1 && request == 1 && room >= 1) {  // GET_PORT_STATUS: selected, no error
        if (!Present())
            return {TransferOutcome::NoDevice, 0};
        data[0] = 0x18;
        return {TransferOutcome::Done, 1};
    }
    // SOFT_RESET carries no data.
    if (requestType == 0x21 && request == 2)  // SOFT_RESET
        return {Present() ? TransferOutcome::Done : TransferOutcome::NoDevice, 0};
    // wValue holds the descriptor type in its high byte and the index in its low byte. The copy is
    // cut to room, and a descriptor that is not found falls through to a stall.
    if (requestType == 0x80 && request == 6) {  // GET_DESCRIPTOR
        std::vector<uint8_t> descriptor =
            RequestedDescriptor(options_, printer_.Config().serialNumber, uint8_t(value >> 8), uint8_t(value));
        if (!descriptor.empty()) {
            std::size_t n = std::min(room, descriptor.size());
            std::memcpy(data, descriptor.data(), n);
            return {TransferOutcome::Done, static_cast<int>(n)};
        }
    }
    // Submit turns this into a -EPIPE status on the URB.
    return {TransferOutcome::Failed, 0};
}

UsbfsDevice::Reply UsbfsDevice::Discard(UMockdevIoctlClient* client)
{
    // DISCARDURB carries the client's URB address itself.
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    gulong address = 0;
    // A shorter argument leaves the address at 0.
    if (arg->data_len >= static_cast<gint>(sizeof address))
        std::memcpy(&address, arg->data, sizeof address);
    for (Urb& urb : urbs_) {
        if (urb.client != client || urb.clientAddress != address)
            continue;
        // The URB is matched by client and by the client-side address Submit recorded.
        if (urb.done)
            return Fail(EINVAL);  // completed already: to be reaped as it is
        auto afterMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - urb.submitted);
        // The endpoint and the milliseconds since submission are recorded. The URB is then
        // completed with -ENOENT so that Reap returns it.
        discarded_.push_back({urb.endpoint, static_cast<long>(afterMs.count())});
        auto* raw = reinterpret_cast<usbdevfs_urb*>(urb.data->data);
        raw->status = -ENOENT;
        raw->actual_length = 0;
        urb.done = true;
        UpdateSignal();
        return Ok();
    }
    // No matching URB from this client gives EINVAL.
    return Fail(EINVAL);
}

UsbfsDevice::Reply UsbfsDevice::Reap(UMockdevIoctlClient* client)
{
    // urbs_ is in submission order, so the oldest completed URB of this client is returned first.
    auto it = std::find_if(urbs_.begin(), urbs_.end(),
                           [&](const Urb& urb) { return urb.client == client && urb.done; });
    if (it == urbs_.end())
        return Fail(Present() ? EAGAIN : ENODEV);
    GObjectRef<UMockdevIoctlData> slot = ResolveArgument(client, sizeof(void*));
    if (!slot)
        return Fail(EFAULT);
    // The client's pointer now points at its URB, which goes back with
    // status, length and (IN) data when this ioctl completes.
    umockdev_ioctl_data_set_ptr(slot.get(), 0, it->data.get());
    // Removing the entry drops this object's reference, and the signal is recomputed from the URBs
    // that remain.
    urbs_.erase(it);
    UpdateSignal();
    return Ok();
}

bool UsbfsDevice::EndpointActive(uint8_t endpoint) const
{
    const std::vector<uint8_t>& outs = options_.bulkOutEndpoints;
    if (std::find(outs.begin(), outs.end(), endpoint) != outs.end())
        return true;
    const std::vector<uint8_t>& ins = options_.bulkInEndpoints;
    // Example: with unidirectionalFirst and altsetting 0, a listed IN endpoint is inactive, so
    // Submit returns ENOENT.
    if (std::find(ins.begin(), ins.end(), endpoint) != ins.end())
        return !options_.unidirectionalFirst || altSetting_ == 1;
    return false;
}

bool UsbfsDevice::AnswersOn(uint8_t endpoint) const
{
    const std::vector<uint8_t>& mine = (endpoint & 0x80) ? options_.bulkInEndpoints : options_.bulkOutEndpoints;
    // Bit 0x80 selects the direction, and only the first endpoint listed for it answers.
    return !mine.empty() && endpoint == mine.front();
}

void UsbfsDevice::UpdateSignal()
{
    // The signal is shared by all clients: it is ready while any client has a completed URB.
    bool ready = std::any_of(urbs_.begin(), urbs_.end(), [](const Urb& urb) { return urb.done; });
    if (ready)
        signal_->Ready();
    else
        signal_->Block();
}

}  // namespace vantrel::emulator::umockdev
