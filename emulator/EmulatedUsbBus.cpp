#include "emulator/EmulatedUsbBus.h"

#include <string>

namespace {
int ToUsbResult(TransferOutcome outcome)
{
    switch (outcome) {
    case TransferOutcome::Done: return UsbOk;
    case TransferOutcome::Failed: return UsbErrorIo;
    case TransferOutcome::Timeout: return UsbErrorTimeout;
    case TransferOutcome::NoDevice: return UsbErrorNoDevice;
    }
    return UsbErrorOther;
}

class EmulatedPort : public UsbPrinterPort {
public:
    EmulatedPort(PrinterEmulator& printer, std::shared_ptr<int> openPorts)
        : printer_(printer), openPorts_(std::move(openPorts))
    {
        ++*openPorts_;
    }
    ~EmulatedPort() override { --*openPorts_; }

    int BulkOut(const uint8_t* data, int length, int& transferred, unsigned timeoutMs) override
    {
        TransferResult result = printer_.BulkOut(data, static_cast<std::size_t>(length), timeoutMs);
        transferred = result.transferred;
        return ToUsbResult(result.outcome);
    }
    int BulkIn(uint8_t* data, int length, int& transferred, unsigned timeoutMs) override
    {
        TransferResult result = printer_.BulkIn(data, static_cast<std::size_t>(length), timeoutMs);
        transferred = result.transferred;
        return ToUsbResult(result.outcome);
    }
    int GetDeviceId(uint8_t* data, int length, int& transferred, unsigned timeoutMs) override
    {
        TransferResult result = printer_.DeviceIdRequest(data, static_cast<std::size_t>(length), timeoutMs);
        transferred = result.transferred;
        return ToUsbResult(result.outcome);
    }

private:
    PrinterEmulator& printer_;
    std::shared_ptr<int> openPorts_;
};
}  // namespace

void EmulatedUsbBus::Attach(PrinterEmulator& printer)
{
    printers_.push_back(&printer);
}

void EmulatedUsbBus::DetachAll()
{
    printers_.clear();
}

int EmulatedUsbBus::ListPrinterInterfaces(std::vector<PrinterInterfaceInfo>& out)
{
    out.clear();
    for (std::size_t i = 0; i < printers_.size(); ++i) {
        if (!printers_[i]->Present())
            continue;
        PrinterInterfaceInfo info;
        info.path = "usb:1-" + std::to_string(i + 1) + ":1.0";
        out.push_back(info);
    }
    return UsbOk;
}

int EmulatedUsbBus::Open(const PrinterInterfaceInfo& which, std::unique_ptr<UsbPrinterPort>& port)
{
    ++opens_;
    std::size_t dash = which.path.find('-');
    std::size_t colon = which.path.rfind(':');
    if (dash == std::string::npos || colon == std::string::npos || colon <= dash)
        return UsbErrorNotFound;
    std::size_t index = std::stoul(which.path.substr(dash + 1, colon - dash - 1)) - 1;
    if (index >= printers_.size())
        return UsbErrorNoDevice;
    int result = printers_[index]->OpenResult();
    if (result != UsbOk)
        return result;
    port = std::make_unique<EmulatedPort>(*printers_[index], openPorts_);
    return UsbOk;
}
