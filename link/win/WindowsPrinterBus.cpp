#include "link/win/WindowsPrinterBus.h"

// clang-format off
#include <windows.h>
#include <winioctl.h>
#include <initguid.h>
#include <setupapi.h>
#include <usbprint.h>
// clang-format on

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "link/win/OverlappedIo.h"
#include "link/win/Win32Result.h"

#ifndef FSCTL_PIPE_TRANSCEIVE
// Defined here only when the SDK headers do not already provide it.
#define FSCTL_PIPE_TRANSCEIVE CTL_CODE(FILE_DEVICE_NAMED_PIPE, 5, METHOD_NEITHER, FILE_READ_DATA | FILE_WRITE_DATA)
#endif

namespace vantrel::link::win {

namespace {
// {28D78FAD-5A12-11D1-AE5B-0000F803A8C2}, the USB printer interface class.
const GUID UsbPrintInterfaceClass = {0x28d78fad, 0x5a12, 0x11d1, {0xae, 0x5b, 0x00, 0x00, 0xf8, 0x03, 0xa8, 0xc2}};
// SetupAPI members that fail with an error other than "no more items" are
// passed over; this bounds the walk should a broken list never end.
constexpr DWORD MaxSearchMembers = 1024;
// A named pipe has a moment between two clients when no instance listens;
// its clients wait that long for the next one (WaitNamedPipe).
constexpr DWORD PipeListenWaitMs = 250;

// A file handle, closed when it goes.
class File {
public:
    // Takes ownership of the handle; INVALID_HANDLE_VALUE means nothing to close.
    explicit File(HANDLE handle) : handle_(handle) {}
    ~File()
    {
        if (handle_ != INVALID_HANDLE_VALUE)
            CloseHandle(handle_);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    HANDLE Get() const { return handle_; }
    bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle_;
};

// Opens for reading and writing, shared, existing only; `flags` as CreateFile takes them.
HANDLE OpenPath(const std::string& path, DWORD flags, DWORD& error)
{
    // Retries only for named pipe paths failing with ERROR_PIPE_BUSY, and all retries together
    // stay within PipeListenWaitMs. On failure it returns INVALID_HANDLE_VALUE, with the reason in
    // error.
    const ULONGLONG deadline = GetTickCount64() + PipeListenWaitMs;
    for (;;) {
        HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, flags, nullptr);
        error = handle == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
        ULONGLONG now = GetTickCount64();
        if (error != ERROR_PIPE_BUSY || !IsNamedPipePath(path) || now >= deadline)
            return handle;
        // When WaitNamedPipe fails at once, the 1 ms sleep keeps the retry loop from spinning
        // until the deadline.
        if (!WaitNamedPipeA(path.c_str(), static_cast<DWORD>(deadline - now)))
            Sleep(1);
    }
}

// In message read mode each ReadFile returns at most one message, so one pipe message maps to one
// transfer.
bool ReadMessages(HANDLE pipe)
{
    DWORD mode = PIPE_READMODE_MESSAGE;
    return SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr) != 0;
}

// The interface's pipe files, opened, used and closed per transfer. A read
// that delivered nothing keeps its open for the read that repeats it at once,
// as the repeat goes on the same handle; anything else closes it.
class PipeFilePort final : public UsbPrinterPort {
public:
    explicit PipeFilePort(std::string devicePath) : devicePath_(std::move(devicePath)) {}

    UsbResult BulkOut(const uint8_t* data, int length, int& transferred, unsigned timeoutMs,
                      const CancelToken* cancel) override
    {
        // Any write ends a run of repeated reads, so a kept in handle never outlives a write.
        repeatIn_.reset();
        std::unique_ptr<File> pipe;
        return Transfer(OutPipeSuffix, pipe, transferred, timeoutMs, cancel, [&](HANDLE handle, OVERLAPPED* overlapped) {
            return WriteFile(handle, data, static_cast<DWORD>(length), nullptr, overlapped);
        });
    }
    UsbResult BulkIn(uint8_t* data, int length, int& transferred, unsigned timeoutMs,
                     const CancelToken* cancel) override
    {
        // The held handle is taken over; if this read fails or delivers bytes, it is closed when
        // pipe goes out of scope.
        std::unique_ptr<File> pipe = std::move(repeatIn_);
        UsbResult result =
            Transfer(InPipeSuffix, pipe, transferred, timeoutMs, cancel, [&](HANDLE handle, OVERLAPPED* overlapped) {
                return ReadFile(handle, data, static_cast<DWORD>(length), nullptr, overlapped);
            });
        // Only a successful empty read keeps the handle, on the expectation that the read is
        // repeated at once.
        if (result == UsbOk && transferred == 0)
            repeatIn_ = std::move(pipe);
        return result;
    }
    UsbResult GetDeviceId(uint8_t* data, int length, int& transferred, unsigned timeoutMs) override
    {
        repeatIn_.reset();
        transferred = 0;
        DWORD error = ERROR_SUCCESS;
        File device(OpenPath(devicePath_, FILE_FLAG_OVERLAPPED, error));
        if (!device.Valid())
            return UsbResultFromWin32(error);
        DWORD size = static_cast<DWORD>(length);
        // A real printer interface takes IOCTL_USBPRINT_GET_1284_ID directly. This request and the
        // pipe variant run with no cancel token, so only the timeout bounds them.
        if (!IsNamedPipePath(devicePath_)) {
            return RunOverlapped(
                device.Get(),
                [&](OVERLAPPED* overlapped) {
                    return DeviceIoControl(device.Get(), IOCTL_USBPRINT_GET_1284_ID, nullptr, 0, data, size, nullptr,
                                           overlapped);
                },
                transferred, timeoutMs, nullptr);
        }
        if (!ReadMessages(device.Get()))
            return UsbResultFromWin32(GetLastError());
        // The first eight bytes carry the ioctl code and then the reply buffer size, each as a
        // 4-byte DWORD in host byte order.
        uint8_t request[PipeDeviceControlRequestSize];
        DWORD code = IOCTL_USBPRINT_GET_1284_ID;
        std::memcpy(request, &code, 4);
        std::memcpy(request + 4, &size, 4);
        return RunOverlapped(
            device.Get(),
            [&](OVERLAPPED* overlapped) {
                return DeviceIoControl(device.Get(), FSCTL_PIPE_TRANSCEIVE, request, sizeof request, data, size,
                                       nullptr, overlapped);
            },
            transferred, timeoutMs, nullptr);
    }

private:
    // One request on `pipe`, opened first when it is not open yet.
    template <typename Start>
    UsbResult Transfer(const char* suffix, std::unique_ptr<File>& pipe, int& transferred, unsigned timeoutMs,
                       const CancelToken* cancel, Start start)
    {
        transferred = 0;
        // A null pipe means no kept handle, so the pipe file is opened fresh; a failed open leaves
        // pipe holding an invalid File, which callers then drop.
        if (!pipe) {
            DWORD error = ERROR_SUCCESS;
            pipe = std::make_unique<File>(
                OpenPath(devicePath_ + suffix, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, error));
            if (!pipe->Valid())
                return UsbResultFromWin32(error);
            // A named pipe standing in for the printer: one message is one transfer.
            if (IsNamedPipePath(devicePath_) && !ReadMessages(pipe->Get()))
                return UsbResultFromWin32(GetLastError());
        }
        HANDLE handle = pipe->Get();
        return RunOverlapped(
            handle, [&](OVERLAPPED* overlapped) { return start(handle, overlapped); }, transferred, timeoutMs,
            cancel);
    }

    std::string devicePath_;
    std::unique_ptr<File> repeatIn_;  // the in pipe after a read that delivered nothing
};

class WindowsPrinterBus final : public UsbBus {
public:
    // search selects the SetupAPI search; otherwise devicePaths is the fixed list that enumeration
    // filters by presence.
    explicit WindowsPrinterBus(std::vector<std::string> devicePaths, bool search)
        : devicePaths_(std::move(devicePaths)), search_(search)
    {
    }

protected:
    // Only path is filled in; the other PrinterInterfaceInfo fields keep their defaults on this
    // bus.
    UsbResult EnumeratePrinterInterfaces(std::vector<PrinterInterfaceInfo>& out) override
    {
        out.clear();
        std::vector<std::string> paths;
        if (search_) {
            unsigned long lastError = 0;
            // The search returns false only when the device set cannot be opened; members that
            // fail on their own are passed over.
            if (!SearchUsbPrinterInterfaces(paths, lastError))
                return UsbResultFromWin32(lastError);
        } else {
            for (const std::string& path : devicePaths_)
                if (Exists(path))
                    paths.push_back(path);
        }
        for (const std::string& path : paths) {
            PrinterInterfaceInfo info;
            info.path = path;
            out.push_back(info);
        }
        return UsbOk;
    }

    // Opening with no flags here brings errors such as access or busy out at claim time rather
    // than at the first transfer.
    UsbResult Claim(const PrinterInterfaceInfo& which, std::unique_ptr<UsbPrinterPort>& port) override
    {
        // Open and close at once: no handle is kept between transfers.
        DWORD error = ERROR_SUCCESS;
        {
            File device(OpenPath(which.path, 0, error));
            if (!device.Valid())
                return UsbResultFromWin32(error);
        }
        port = std::make_unique<PipeFilePort>(which.path);
        return UsbOk;
    }

private:
    // Present, as SetupAPI lists only present devices.
    static bool Exists(const std::string& path)
    {
        // For a named pipe, any failure other than not found or bad path, such as a timeout while
        // every instance is busy, still counts as present.
        if (!IsNamedPipePath(path))
            return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
        if (WaitNamedPipeA(path.c_str(), 1))
            return true;
        DWORD error = GetLastError();
        return error != ERROR_FILE_NOT_FOUND && error != ERROR_BAD_PATHNAME;
    }

    std::vector<std::string> devicePaths_;
    bool search_;
};
}  // namespace

bool IsNamedPipePath(const std::string& path)
{
    // The prefix is 9 characters and compared case-insensitively, so "\\.\PIPE\x" qualifies while
    // the bare prefix does not.
    static const char prefix[] = "\\\\.\\pipe\\";
    return path.size() > sizeof prefix - 1 && _strnicmp(path.c_str(), prefix, sizeof prefix - 1) == 0;
}

bool SearchUsbPrinterInterfaces(std::vector<std::string>& devicePaths, unsigned long& lastError)
{
    devicePaths.clear();
    HDEVINFO set = SetupDiGetClassDevsA(&UsbPrintInterfaceClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) {
        lastError = GetLastError();
        return false;
    }
    lastError = ERROR_SUCCESS;
    // A member that fails with anything other than ERROR_NO_MORE_ITEMS is skipped and the walk
    // goes on. After a normal end, lastError is ERROR_NO_MORE_ITEMS, and callers here read it only
    // when false is returned.
    for (DWORD index = 0; index < MaxSearchMembers; ++index) {
        SP_DEVICE_INTERFACE_DATA member{};
        member.cbSize = sizeof member;
        if (!SetupDiEnumDeviceInterfaces(set, nullptr, &UsbPrintInterfaceClass, index, &member)) {
            lastError = GetLastError();
            if (lastError == ERROR_NO_MORE_ITEMS)
                break;
            continue;
        }
        DWORD size = 0;
        // The first call only reports the size the detail needs; a size too small for the fixed
        // header skips the member.
        SetupDiGetDeviceInterfaceDetailA(set, &member, nullptr, 0, &size, nullptr);
        if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A))
            continue;
        std::vector<uint8_t> buffer(size);
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buffer.data());
        // cbSize must be the size of the fixed structure, not of the whole buffer.
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
        if (!SetupDiGetDeviceInterfaceDetailA(set, &member, detail, size, nullptr, nullptr))
            continue;
        devicePaths.emplace_back(detail->DevicePath);
    }
    SetupDiDestroyDeviceInfoList(set);
    return true;
}

// A fixed list turns the SetupAPI search off; paths are checked for presence each time they are
// enumerated.
std::unique_ptr<UsbBus> CreateWindowsPrinterBus(std::vector<std::string> devicePaths)
{
    return std::make_unique<WindowsPrinterBus>(std::move(devicePaths), false);
}

std::unique_ptr<UsbBus> CreateWindowsPrinterBus()
{
    // Unset or empty means a SetupAPI search. Otherwise the value is split on ';' with empty items
    // dropped: "a;;b;" gives {"a","b"}, and a value of only separators gives an empty fixed list
    // rather than a search.
    const char* named = std::getenv(DevicePathsVariable);
    if (!named || !*named)
        return std::make_unique<WindowsPrinterBus>(std::vector<std::string>{}, true);
    std::vector<std::string> paths;
    std::string list = named;
    for (std::size_t start = 0; start <= list.size();) {
        std::size_t end = list.find(';', start);
        if (end == std::string::npos)
            end = list.size();
        if (end > start)
            paths.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return CreateWindowsPrinterBus(std::move(paths));
}

}  // namespace vantrel::link::win
