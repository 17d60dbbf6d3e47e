#pragma once
// A bus that passes everything on to another, except one bulk transfer that it
// holds until the running action is cancelled: a printer that stops answering
// in the middle of an action, as the user sees it before pressing Cancel. The
// held transfer then ends as a libusb transfer cancelled on the token does.
// It can also refuse the next claims as busy: another program that holds the
// printer for a moment and then lets go.
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "link/UsbBus.h"

class HoldingBus final : public vantrel::link::UsbBus {
public:
    explicit HoldingBus(vantrel::link::UsbBus& inner) : inner_(inner) {}

    // Holds the bulk transfer `index` (from 0, counted from now); -1: none.
    void HoldTransfer(int index)
    {
        holdAt_ = index;
        transfers_ = 0;
    }

    // Refuses the next `count` claims with UsbErrorBusy, as another program
    // holding the printer would; the claims after them go through.
    void RefuseClaims(int count) { refusals_ = count; }
    static constexpr const char* HeldText = "another program holds the printer";

protected:
    vantrel::link::UsbResult EnumeratePrinterInterfaces(std::vector<vantrel::link::PrinterInterfaceInfo>& out) override
    {
        return inner_.ListPrinterInterfaces(out);
    }
    vantrel::link::UsbResult Claim(const vantrel::link::PrinterInterfaceInfo& which, std::unique_ptr<vantrel::link::UsbPrinterPort>& port) override
    {
        if (refusals_.load() > 0) {
            --refusals_;
            Refuse(HeldText);
            return vantrel::link::UsbErrorBusy;
        }
        std::unique_ptr<vantrel::link::UsbPrinterPort> inner;
        vantrel::link::UsbResult result = ForwardOpen(inner_, which, inner);
        if (result == vantrel::link::UsbOk)
            port = std::make_unique<Port>(*this, std::move(inner));
        return result;
    }
    vantrel::link::UsbResult Peek(const vantrel::link::PrinterInterfaceInfo& which) override
    {
        return ForwardCheck(inner_, which);
    }
    vantrel::link::UsbResult ReadKernelDeviceId(const vantrel::link::PrinterInterfaceInfo& which, std::string& id) override
    {
        return inner_.KernelDeviceId(which, id);
    }

private:
    class Port final : public vantrel::link::UsbPrinterPort {
    public:
        Port(HoldingBus& bus, std::unique_ptr<vantrel::link::UsbPrinterPort> inner) : bus_(bus), inner_(std::move(inner)) {}
        vantrel::link::UsbResult BulkOut(const uint8_t* data, int length, int& transferred, unsigned timeoutMs,
                          const vantrel::link::CancelToken* cancel) override
        {
            transferred = 0;
            if (bus_.Held(cancel))
                return vantrel::link::UsbErrorInterrupted;
            return inner_->BulkOut(data, length, transferred, timeoutMs, cancel);
        }
        vantrel::link::UsbResult BulkIn(uint8_t* data, int length, int& transferred, unsigned timeoutMs,
                         const vantrel::link::CancelToken* cancel) override
        {
            transferred = 0;
            if (bus_.Held(cancel))
                return vantrel::link::UsbErrorInterrupted;
            return inner_->BulkIn(data, length, transferred, timeoutMs, cancel);
        }
        vantrel::link::UsbResult GetDeviceId(uint8_t* data, int length, int& transferred, unsigned timeoutMs) override
        {
            return inner_->GetDeviceId(data, length, transferred, timeoutMs);
        }

    private:
        HoldingBus& bus_;
        std::unique_ptr<vantrel::link::UsbPrinterPort> inner_;
    };

    // True when this transfer was held (until Cancel, or 10 s at most).
    bool Held(const vantrel::link::CancelToken* cancel)
    {
        if (transfers_++ != holdAt_)
            return false;
        for (int waited = 0; waited < 10000 && !(cancel && cancel->Cancelled()); ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return true;
    }

    vantrel::link::UsbBus& inner_;
    std::atomic<int> refusals_{0};
    int holdAt_ = -1;
    int transfers_ = 0;  // only the thread running the action counts
};
