#pragma once
// The argument of the ioctl a client is making, read through umockdev: the
// structure is copied from the client, and changes made to it go back when
// the ioctl completes.
#include <umockdev.h>

#include <cstddef>

#include "emulator/umockdev/GObjectRef.h"

namespace vantrel::emulator::umockdev {

// The first `size` bytes the argument points to, referenced; null when they
// cannot be read from the client.
inline GObjectRef<UMockdevIoctlData> ResolveArgument(UMockdevIoctlClient* client, std::size_t size)
{
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    g_autoptr(GError) error = nullptr;
    return GObjectRef<UMockdevIoctlData>(umockdev_ioctl_data_resolve(arg, 0, size, &error));
}

// The argument as a T (a usbfs structure, or an unsigned for the ioctls that
// take a number); null when it cannot be read. The argument keeps the bytes
// for as long as the ioctl runs.
template <class T>
T* ArgumentAs(UMockdevIoctlClient* client)
{
    GObjectRef<UMockdevIoctlData> data = ResolveArgument(client, sizeof(T));
    return data ? reinterpret_cast<T*>(data->data) : nullptr;
}

}  // namespace vantrel::emulator::umockdev
