#include "emulator/win/PipePrinterServer.h"

// clang-format off
#include <windows.h>
#include <winioctl.h>
#include <usbprint.h>
// clang-format on

#include <cstring>
#include <vector>

#include "link/win/WindowsPrinterBus.h"

namespace vantrel::emulator::win {

using link::win::InPipeSuffix;
using link::win::OutPipeSuffix;
using link::win::PipeDeviceControlRequestSize;
using link::UsbErrorBusy;

namespace {
// An IN transfer is never larger than a reply record's largest payload.
constexpr std::size_t MaxInTransfer = (1u << 20) + 64;
// How often a waiting pipe looks at the printer's presence and the stop event.
constexpr DWORD PollMs = 2;

HANDLE CreateInstance(const std::string& name)
{
    // No buffers: a write ends when the other side has read it.
    return CreateNamedPipeA(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                            PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES, 0, 0, 0,
                            nullptr);
}

void Close(HANDLE& handle)
{
    if (handle != INVALID_HANDLE_VALUE)
        CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
}

struct Event {
    HANDLE handle = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ~Event() { CloseHandle(handle); }
};

// Runs one overlapped request to its end, or cancels it when `stop` is set.
// Returns whether it succeeded; `moved` gets its byte count.
template <typename Start>
bool Finish(HANDLE pipe, HANDLE stop, Start start, DWORD& moved)
{
    Event event;
    OVERLAPPED overlapped{};
    overlapped.hEvent = event.handle;
    moved = 0;
    if (!start(&overlapped) && GetLastError() != ERROR_IO_PENDING)
        return false;
    HANDLE waits[2] = {event.handle, stop};
    if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0)
        CancelIoEx(pipe, &overlapped);
    return GetOverlappedResult(pipe, &overlapped, &moved, TRUE) != 0;
}

bool WriteMessage(HANDLE pipe, HANDLE stop, const uint8_t* data, DWORD length)
{
    DWORD moved = 0;
    return Finish(
        pipe, stop, [&](OVERLAPPED* o) { return WriteFile(pipe, data, length, nullptr, o); }, moved);
}

// Until the client closes its end (or writes again, which it never does).
void WaitForClose(HANDLE pipe, HANDLE stop)
{
    uint8_t byte = 0;
    DWORD moved = 0;
    Finish(
        pipe, stop, [&](OVERLAPPED* o) { return ReadFile(pipe, &byte, 1, nullptr, o); }, moved);
}

bool Stopped(HANDLE stop, DWORD waitMs)
{
    return WaitForSingleObject(stop, waitMs) == WAIT_OBJECT_0;
}
}  // namespace

PipePrinterServer::PipePrinterServer(PrinterEmulator& printer, std::string devicePath)
    : printer_(printer),
      devicePath_(std::move(devicePath)),
      stop_(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
      ready_(CreateEventA(nullptr, TRUE, FALSE, nullptr))
{
    threads_[0] = std::thread([this] { Serve(Pipe::Interface); });
    threads_[1] = std::thread([this] { Serve(Pipe::Out); });
    threads_[2] = std::thread([this] { Serve(Pipe::In); });
    WaitForSingleObject(ready_, INFINITE);
}

PipePrinterServer::~PipePrinterServer()
{
    stopping_ = true;
    SetEvent(stop_);
    for (std::thread& thread : threads_)
        thread.join();
    CloseHandle(stop_);
    CloseHandle(ready_);
}

std::string PipePrinterServer::UniqueDevicePath()
{
    static std::atomic<int> next{1};
    return "\\\\.\\pipe\\vantrel-printer-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(next++);
}

void PipePrinterServer::Sync() const
{
    // Three looks: the second began after this call, and ended before the third.
    const long from = looks_;
    for (int waited = 0; looks_ < from + 3 && waited < 1000; ++waited)
        Sleep(1);
}

PipeCounts PipePrinterServer::Counts() const
{
    std::lock_guard lock(mutex_);
    return counts_;
}

void PipePrinterServer::Opened(Pipe pipe)
{
    std::lock_guard lock(mutex_);
    int& opens = pipe == Pipe::Interface ? counts_.interfaceOpens : pipe == Pipe::Out ? counts_.outOpens : counts_.inOpens;
    ++opens;
}

void PipePrinterServer::Serve(Pipe pipe)
{
    const std::string name =
        devicePath_ + (pipe == Pipe::Interface ? "" : pipe == Pipe::Out ? OutPipeSuffix : InPipeSuffix);
    HANDLE listening = INVALID_HANDLE_VALUE;
    HANDLE holder = INVALID_HANDLE_VALUE;  // the other program that holds a busy printer
    bool announced = false;
    bool counted = false;  // this pipe listens, and pipesListening_ knows
    auto announce = [&] {
        if (!announced && --unannounced_ == 0)
            SetEvent(ready_);  // the printer is as it should look from outside
        announced = true;
    };
    while (!stopping_) {
        if (pipe == Pipe::Interface)
            ++looks_;
        bool busy = pipe == Pipe::Interface && printer_.OpenResult() == UsbErrorBusy;
        if (!printer_.Present() || busy != (holder != INVALID_HANDLE_VALUE)) {
            // Gone (no pipe of this name is left), or busy starts or ends.
            Close(holder);
            Close(listening);
            if (counted)
                --pipesListening_;
            counted = false;
            if (!printer_.Present()) {
                announce();
                Stopped(stop_, PollMs);
                continue;
            }
        }
        // The interface, which the device search looks for, comes last.
        if (pipe == Pipe::Interface && pipesListening_ < 2) {
            Stopped(stop_, 1);
            continue;
        }
        if (listening == INVALID_HANDLE_VALUE)
            listening = CreateInstance(name);
        if (listening == INVALID_HANDLE_VALUE) {
            Stopped(stop_, PollMs);
            continue;
        }
        if (pipe != Pipe::Interface && !counted) {
            ++pipesListening_;
            counted = true;
        }
        if (busy) {
            if (holder == INVALID_HANDLE_VALUE)
                holder = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            announce();
            Stopped(stop_, PollMs);
            continue;
        }

        // Wait for a client, looking at the printer and the stop event now and then.
        Event event;
        OVERLAPPED overlapped{};
        overlapped.hEvent = event.handle;
        bool connected = ConnectNamedPipe(listening, &overlapped) != 0;
        announce();
        DWORD error = connected ? ERROR_SUCCESS : GetLastError();
        if (error == ERROR_PIPE_CONNECTED) {
            connected = true;
        } else if (error == ERROR_NO_DATA) {
            // A client opened this instance and closed it again before we
            // looked (the open that only checks the printer): an open all
            // the same. The instance listens again at once; closed, it would
            // leave a moment with no pipe of this name, when a device search
            // would find no printer.
            Opened(pipe);
            DisconnectNamedPipe(listening);
            continue;
        } else if (error == ERROR_IO_PENDING) {
            HANDLE waits[2] = {event.handle, stop_};
            DWORD woke = WAIT_TIMEOUT;
            while (woke == WAIT_TIMEOUT && printer_.Present() && printer_.OpenResult() != UsbErrorBusy) {
                if (pipe == Pipe::Interface)
                    ++looks_;
                woke = WaitForMultipleObjects(2, waits, FALSE, PollMs);
            }
            if (woke != WAIT_OBJECT_0)
                CancelIoEx(listening, &overlapped);
            DWORD unused = 0;
            connected = GetOverlappedResult(listening, &overlapped, &unused, TRUE) != 0;
        }
        if (!connected) {
            Close(listening);
            continue;
        }
        HANDLE client = listening;
        listening = CreateInstance(name);  // the client's next open finds a listener at once
        Opened(pipe);
        if (pipe == Pipe::Interface)
            ServeInterface(client);
        else if (pipe == Pipe::Out)
            ServeOut(client);
        else
            ServeIn(client);
        DisconnectNamedPipe(client);
        CloseHandle(client);
    }
    announce();
    Close(holder);
    Close(listening);
}

void PipePrinterServer::ServeInterface(void* client)
{
    // Either the open that checks the printer (the client closes at once) or
    // a device-ID request.
    uint8_t request[PipeDeviceControlRequestSize];
    DWORD got = 0;
    if (!Finish(
            client, stop_, [&](OVERLAPPED* o) { return ReadFile(client, request, sizeof request, nullptr, o); }, got) ||
        got != sizeof request)
        return;
    DWORD code = 0;
    DWORD size = 0;
    std::memcpy(&code, request, 4);
    std::memcpy(&size, request + 4, 4);
    if (code != IOCTL_USBPRINT_GET_1284_ID)
        return;  // not a request the printer driver knows: the client's request fails
    printer_.HostDriver().CountControlRequest();
    std::vector<uint8_t> answer(size);
    TransferResult result = printer_.DeviceIdRequest(answer.data(), answer.size());
    if (result.outcome == TransferOutcome::Done)
        WriteMessage(client, stop_, answer.data(), static_cast<DWORD>(result.transferred));
    else if (result.outcome == TransferOutcome::Timeout)
        WaitForClose(client, stop_);
}

void PipePrinterServer::ServeOut(void* client)
{
    // The client's write waits until it is read: look at it first, and only
    // take it when the printer does.
    DWORD available = 0;
    DWORD leftOfMessage = 0;
    for (;;) {
        if (!PeekNamedPipe(client, nullptr, 0, nullptr, &available, &leftOfMessage))
            return;  // closed without writing
        if (available > 0)
            break;
        if (Stopped(stop_, 1))
            return;
    }
    DWORD length = leftOfMessage > 0 ? leftOfMessage : available;
    std::vector<uint8_t> transfer(length);
    DWORD peeked = 0;
    if (!PeekNamedPipe(client, transfer.data(), length, &peeked, nullptr, nullptr))
        return;
    TransferResult result = printer_.BulkOut(transfer.data(), peeked);
    if (result.outcome == TransferOutcome::Failed || result.outcome == TransferOutcome::NoDevice)
        return;  // disconnected unread: the client's write fails
    if (result.outcome == TransferOutcome::Done) {
        DWORD moved = 0;
        Finish(
            client, stop_, [&](OVERLAPPED* o) { return ReadFile(client, transfer.data(), peeked, nullptr, o); },
            moved);
    }
    WaitForClose(client, stop_);  // a time-out: the client gives up and closes
}

void PipePrinterServer::ServeIn(void* client)
{
    std::vector<uint8_t> transfer(MaxInTransfer);
    for (;;) {
        TransferResult result = printer_.BulkIn(transfer.data(), transfer.size());
        if (result.outcome == TransferOutcome::Failed || result.outcome == TransferOutcome::NoDevice)
            return;  // the client's read fails
        if (result.outcome == TransferOutcome::Timeout) {
            WaitForClose(client, stop_);
            return;
        }
        if (!WriteMessage(client, stop_, transfer.data(), static_cast<DWORD>(result.transferred)))
            return;
        if (result.transferred > 0) {
            WaitForClose(client, stop_);
            return;
        }
        // An empty transfer: the client reads again on the same open.
    }
}

}  // namespace vantrel::emulator::win
