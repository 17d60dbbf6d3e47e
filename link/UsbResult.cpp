/*
 * Turns a UsbResult code into a short English phrase for messages.
 */
#include "link/UsbBus.h"

const char* UsbResultName(int result)
{
    switch (result) {
    case UsbOk: return "success";
    case UsbErrorIo: return "input/output error";
    case UsbErrorInvalidParam: return "invalid parameter";
    case UsbErrorAccess: return "access denied (insufficient permissions)";
    case UsbErrorNoDevice: return "no such device (it may have been disconnected)";
    case UsbErrorNotFound: return "entity not found";
    case UsbErrorBusy: return "resource busy";
    case UsbErrorTimeout: return "operation timed out";
    case UsbErrorOverflow: return "overflow";
    case UsbErrorPipe: return "pipe error";
    case UsbErrorNoMem: return "insufficient memory";
    case UsbErrorNotSupported: return "operation not supported";
    // Codes not listed here, UsbErrorInterrupted among them, read as "other error", so the
    // function never returns null.
    default: return "other error";
    }
}
