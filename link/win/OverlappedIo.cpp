#include "link/win/OverlappedIo.h"

#include <windows.h>

#include <algorithm>
#include <chrono>

#include "link/win/Win32Result.h"

namespace vantrel::link::win {

namespace {
// How often a waiting request looks at the cancel token.
constexpr DWORD CancelSliceMs = 50;

// An event for one request, closed on every path.
struct Event {
    HANDLE handle = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ~Event()
    {
        if (handle)
            CloseHandle(handle);
    }
};
}  // namespace

UsbResult RunOverlapped(HANDLE handle, const std::function<int(_OVERLAPPED*)>& start, int& transferred,
                        unsigned timeoutMs, const CancelToken* cancel)
{
    transferred = 0;
    Event event;
    if (!event.handle)
        return UsbResultFromWin32(GetLastError());
    OVERLAPPED overlapped{};
    overlapped.hEvent = event.handle;
    if (!start(&overlapped)) {
        DWORD error = GetLastError();
        if (error != ERROR_IO_PENDING)
            return UsbResultFromWin32(error);
    }

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    bool cancelled = false;
    bool timedOut = false;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        DWORD slice = static_cast<DWORD>(std::clamp<long long>(left, 0, CancelSliceMs));
        if (WaitForSingleObject(event.handle, slice) == WAIT_OBJECT_0)
            break;
        if (cancel && cancel->Cancelled()) {
            cancelled = true;
            break;
        }
        if (Clock::now() >= deadline) {
            timedOut = true;
            break;
        }
    }
    if (cancelled || timedOut)
        CancelIoEx(handle, &overlapped);
    // Waits for the request to end (a cancelled one ends at once), so the
    // buffer is ours again. A request that completed before the cancel counts.
    DWORD moved = 0;
    BOOL done = GetOverlappedResult(handle, &overlapped, &moved, TRUE);
    DWORD error = done ? ERROR_SUCCESS : GetLastError();
    transferred = static_cast<int>(moved);
    if (done)
        return UsbOk;
    if (error == ERROR_OPERATION_ABORTED)
        return cancelled ? UsbErrorInterrupted : UsbErrorTimeout;
    return UsbResultFromWin32(error);
}

}  // namespace vantrel::link::win
