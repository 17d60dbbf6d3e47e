#pragma once
// A bus that passes its search and claims on to another but cannot tell when
// devices come and go (a watcher looks at it once a second), and whose device
// search fails while asked to.
#include <atomic>
#include <memory>
#include <vector>

#include "link/UsbBus.h"

class SilentBus final : public vantrel::link::UsbBus {
public:
    explicit SilentBus(vantrel::link::UsbBus& inner) : inner_(inner) {}

    // The result every search gives from now on (UsbOk: the inner bus's).
    std::atomic<vantrel::link::UsbResult> searchFails{vantrel::link::UsbOk};

protected:
    vantrel::link::UsbResult EnumeratePrinterInterfaces(std::vector<vantrel::link::PrinterInterfaceInfo>& out) override
    {
        out.clear();
        vantrel::link::UsbResult failure = searchFails.load();
        return failure != vantrel::link::UsbOk ? failure : inner_.ListEveryPrinterInterface(out);
    }
    vantrel::link::UsbResult Claim(const vantrel::link::PrinterInterfaceInfo& which,
                                   std::unique_ptr<vantrel::link::UsbPrinterPort>& port) override
    {
        return ForwardOpen(inner_, which, port);
    }

private:
    vantrel::link::UsbBus& inner_;
};
