#pragma once
// One overlapped request on a handle opened with FILE_FLAG_OVERLAPPED,
// bounded in time: it waits in short slices, and when its time is up or the
// cancel token is set, cancels the request (CancelIoEx) and waits until the
// system has let go of the caller's buffer.
#include <functional>

#include "link/ActionControl.h"
#include "link/UsbBus.h"

typedef void* HANDLE;
struct _OVERLAPPED;

namespace vantrel::link::win {

// `start` issues the request with the given OVERLAPPED (WriteFile, ReadFile,
// DeviceIoControl) and returns what that call returned. `transferred`
// receives the bytes the request moved, also on failure.
UsbResult RunOverlapped(HANDLE handle, const std::function<int(_OVERLAPPED*)>& start, int& transferred,
                        unsigned timeoutMs, const CancelToken* cancel);

}  // namespace vantrel::link::win
