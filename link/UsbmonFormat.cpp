/*
 * Converts between the program's UsbResult values and the negative Linux errno that a usbmon
 * completion carries, in both directions.
 */
#include "link/UsbmonFormat.h"

namespace vantrel::link {
namespace usbmon {

namespace {
// Linux's numbers, whatever the platform the capture is made on.
constexpr int32_t ENOENT_ = 2, EIO_ = 5, EPIPE_ = 32, EPROTO_ = 71, EOVERFLOW_ = 75, ESHUTDOWN_ = 108;
}  // namespace

int32_t StatusOf(UsbResult result)
{
    switch (result) {
    case UsbOk: return 0;
    case UsbErrorTimeout:
    // A time-out and an interruption both become -ENOENT (-2), so ResultOf turns either back into
    // UsbErrorTimeout.
    case UsbErrorInterrupted: return -ENOENT_;
    case UsbErrorPipe: return -EPIPE_;
    case UsbErrorNoDevice: return -ESHUTDOWN_;
    case UsbErrorOverflow: return -EOVERFLOW_;
    case UsbErrorIo: return -EPROTO_;
    // Every other failure becomes -EIO (-5), which ResultOf has no case for and reads back as
    // UsbErrorOther.
    default: return -EIO_;
    }
}

UsbResult ResultOf(int32_t status)
{
    // Negated so the cases match positive errno numbers; -EINPROGRESS (-115) falls to the default.
    switch (-status) {
    case 0: return UsbOk;
    case ENOENT_: return UsbErrorTimeout;
    case EPIPE_: return UsbErrorPipe;
    case ESHUTDOWN_: return UsbErrorNoDevice;
    case EOVERFLOW_: return UsbErrorOverflow;
    case EPROTO_: return UsbErrorIo;
    default: return UsbErrorOther;
    }
}

}  // namespace usbmon
}  // namespace vantrel::link
