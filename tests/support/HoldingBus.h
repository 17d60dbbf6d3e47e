#pragma once
// A bus that passes everything on to another, except one bulk transfer that it
// holds until the running action is cancelled: a printer that stops answering
// in the middle of an action, as the user sees it before pressing Cancel. The
// held transfer then ends as a libusb transfer cancelled on the token does.
#include <chrono>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "link/UsbBus.h"

class HoldingBus final : public UsbBus {
public:
    explicit HoldingBus(UsbBus& inner) : inner_(inner) {}

    // Holds the bulk transfer `index` (from 0, counted from now); -1: none.
    void HoldTransfer(int index)
    {
        holdAt_ = index;
        transfers_ = 0;
    }

protected:
    UsbResult EnumeratePrinterInterfaces(std::vector<PrinterInterfaceInfo>& out) override
    {
        return inner_.ListPrinterInterfaces(out);
    }
    UsbResult Claim(const PrinterInterfaceInfo& which, std::unique_ptr<UsbPrinterPort>& port) override
    {
        std::unique_ptr<UsbPrinterPort> inner;
        UsbResult result = inner_.Open(which, inner);
        if (result == UsbOk)
            port = std::make_unique<Port>(*this, std::move(inner));
        return result;
    }

private:
    class Port final : public UsbPrinterPort {
    public:
        Port(HoldingBus& bus, std::unique_ptr<UsbPrinterPort> inner) : bus_(bus), inner_(std::move(inner)) {}
        UsbResult BulkOut(const uint8_t* data, int length, int& transferred, unsigned timeoutMs,
                          const CancelToken* cancel) override
        {
            transferred = 0;
            if (bus_.Held(cancel))
                return UsbErrorInterrupted;
            return inner_->BulkOut(data, length, transferred, timeoutMs, cancel);
        }
        UsbResult BulkIn(uint8_t* data, int length, int& transferred, unsigned timeoutMs,
                         const CancelToken* cancel) override
        {
            transferred = 0;
            if (bus_.Held(cancel))
                return UsbErrorInterrupted;
            return inner_->BulkIn(data, length, transferred, timeoutMs, cancel);
        }
        UsbResult GetDeviceId(uint8_t* data, int length, int& transferred, unsigned timeoutMs) override
        {
            return inner_->GetDeviceId(data, length, transferred, timeoutMs);
        }

    private:
        HoldingBus& bus_;
        std::unique_ptr<UsbPrinterPort> inner_;
    };

    // True when this transfer was held (until Cancel, or 10 s at most).
    bool Held(const CancelToken* cancel)
    {
        if (transfers_++ != holdAt_)
            return false;
        for (int waited = 0; waited < 10000 && !(cancel && cancel->Cancelled()); ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return true;
    }

    UsbBus& inner_;
    int holdAt_ = -1;
    int transfers_ = 0;  // only the thread running the action counts
};
