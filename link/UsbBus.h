#pragma once
// The one narrow door to USB. Two implementations stand behind it: libusb
// (LibusbBus) and the in-process emulated bus used by fast tests.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Result codes share libusb's numbering so both implementations report alike.
enum UsbResult : int {
    UsbOk = 0,
    UsbErrorIo = -1,
    UsbErrorInvalidParam = -2,
    UsbErrorAccess = -3,
    UsbErrorNoDevice = -4,
    UsbErrorNotFound = -5,
    UsbErrorBusy = -6,
    UsbErrorTimeout = -7,
    UsbErrorOverflow = -8,
    UsbErrorPipe = -9,
    UsbErrorNoMem = -11,
    UsbErrorNotSupported = -12,
    UsbErrorOther = -99,
};

// A printer-class interface (class 7) present on the bus.
struct PrinterInterfaceInfo {
    std::string path;          // stable, human-readable: "usb:<bus>-<ports>:<config>.<interface>"
    uint8_t configIndex = 0;   // wValue of GET_DEVICE_ID
    uint8_t interfaceNumber = 0;
    uint8_t altSetting = 0;    // the bidirectional one when the printer offers several
};

// An opened, claimed printer interface. Destroying it releases the interface
// (and gives it back to the kernel driver where one was detached).
class UsbPrinterPort {
public:
    virtual ~UsbPrinterPort() = default;
    // One bulk OUT transfer of exactly `length` bytes (0 allowed).
    virtual int BulkOut(const uint8_t* data, int length, int& transferred, unsigned timeoutMs) = 0;
    // One bulk IN transfer of up to `length` bytes.
    virtual int BulkIn(uint8_t* data, int length, int& transferred, unsigned timeoutMs) = 0;
    // Printer-class GET_DEVICE_ID (bmRequestType 0xA1, bRequest 0,
    // wValue config index, wIndex interface << 8 | alternate setting).
    virtual int GetDeviceId(uint8_t* data, int length, int& transferred, unsigned timeoutMs) = 0;
};

class UsbBus {
public:
    virtual ~UsbBus() = default;
    // Printer-class interfaces present now, in a stable enumeration order.
    virtual int ListPrinterInterfaces(std::vector<PrinterInterfaceInfo>& out) = 0;
    // Opens and claims one interface; UsbErrorBusy / UsbErrorAccess / ... on failure.
    virtual int Open(const PrinterInterfaceInfo& which, std::unique_ptr<UsbPrinterPort>& port) = 0;
};

const char* UsbResultName(int result);
