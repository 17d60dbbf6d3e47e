#include "link/win/Win32Result.h"

#include <windows.h>

namespace vantrel::link::win {

UsbResult UsbResultFromWin32(unsigned long error)
{
    switch (error) {
    case ERROR_SUCCESS: return UsbOk;
    // Gone: unplugged, or no device at that path.
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEVICE_REMOVED:
        return UsbErrorNoDevice;
    case ERROR_ACCESS_DENIED: return UsbErrorAccess;
    // Held by another program.
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
    case ERROR_PIPE_BUSY:
        return UsbErrorBusy;
    case ERROR_SEM_TIMEOUT:
    case WAIT_TIMEOUT:
        return UsbErrorTimeout;
    case ERROR_OPERATION_ABORTED: return UsbErrorInterrupted;
    case ERROR_MORE_DATA: return UsbErrorOverflow;  // the device sent more than was asked for
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return UsbErrorNoMem;
    case ERROR_INVALID_PARAMETER: return UsbErrorInvalidParam;
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED:
        return UsbErrorNotSupported;
    case ERROR_NO_MORE_ITEMS: return UsbErrorNotFound;
    // The transfer itself failed (the device stalled or dropped it).
    case ERROR_GEN_FAILURE:
    case ERROR_IO_DEVICE:
    case ERROR_CRC:
    case ERROR_BROKEN_PIPE:
    case ERROR_PIPE_NOT_CONNECTED:
    case ERROR_NO_DATA:
        return UsbErrorIo;
    default: return UsbErrorOther;
    }
}

}  // namespace vantrel::link::win
