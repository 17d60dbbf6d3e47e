/*
 * Lets several users share one underlying bus by handing each a view whose bus calls are
 * serialised on the shared bus's mutex. Each view's search, change subscription, open, check and
 * kernel device ID read takes that mutex for the length of the call; its change count does not. A
 * printer opened through a view comes back wrapped, so its transfers run without the mutex while
 * its release and teardown wait their turn.
 */
#include "link/SharedBus.h"

#include <utility>

namespace vantrel::link {
namespace {
// A claim made through the shared bus: its transfers run at once, its
// release waits its turn on the bus.
class SharedPort final : public UsbPrinterPort {
public:
    SharedPort(std::unique_ptr<UsbPrinterPort> port, std::mutex& mutex) : port_(std::move(port)), mutex_(mutex) {}
    ~SharedPort() override
    {
        // The wrapped port is destroyed under the bus mutex, so its teardown never overlaps
        // another view's bus call.
        std::lock_guard lock(mutex_);
        port_.reset();
    }
    SharedPort(const SharedPort&) = delete;
    SharedPort& operator=(const SharedPort&) = delete;

    UsbResult BulkOut(const uint8_t* data, int length, int& transferred, unsigned timeoutMs,
                      const CancelToken* cancel) override
    {
        // No lock here: a long transfer on one claim does not hold up other views' searches or
        // opens.
        return port_->BulkOut(data, length, transferred, timeoutMs, cancel);
    }
    UsbResult BulkIn(uint8_t* data, int length, int& transferred, unsigned timeoutMs,
                     const CancelToken* cancel) override
    {
        return port_->BulkIn(data, length, transferred, timeoutMs, cancel);
    }
    UsbResult GetDeviceId(uint8_t* data, int length, int& transferred, unsigned timeoutMs) override
    {
        return port_->GetDeviceId(data, length, transferred, timeoutMs);
    }
    UsbResult Release() override
    {
        std::lock_guard lock(mutex_);
        return port_->Release();
    }

private:
    std::unique_ptr<UsbPrinterPort> port_;
    std::mutex& mutex_;
};
}  // namespace

class SharedBus::ViewBus final : public UsbBus {
public:
    explicit ViewBus(SharedBus& shared) : shared_(shared) {}

    std::unique_ptr<BusChangeSource> WatchChanges() override
    {
        std::lock_guard lock(shared_.mutex_);
        return shared_.bus_.WatchChanges();
    }
    // The bus's own count, read without waiting for the bus.
    std::optional<uint64_t> ChangeCount() const override { return shared_.bus_.ChangeCount(); }

protected:
    UsbResult EnumeratePrinterInterfaces(std::vector<PrinterInterfaceInfo>& out) override
    {
        std::lock_guard lock(shared_.mutex_);
        return shared_.bus_.ListEveryPrinterInterface(out);
    }
    UsbResult Claim(const PrinterInterfaceInfo& which, std::unique_ptr<UsbPrinterPort>& port) override
    {
        std::unique_ptr<UsbPrinterPort> claimed;
        UsbResult result = UsbOk;
        {
            // Only the open itself holds the mutex; the wrapping below runs after it is released.
            std::lock_guard lock(shared_.mutex_);
            result = ForwardOpen(shared_.bus_, which, claimed);
        }
        // Wrapped whenever the open left a port, whatever result it returned; otherwise `port` is
        // left as it came.
        if (claimed)
            port = std::make_unique<SharedPort>(std::move(claimed), shared_.mutex_);
        return result;
    }
    UsbResult Peek(const PrinterInterfaceInfo& which) override
    {
        std::lock_guard lock(shared_.mutex_);
        return ForwardCheck(shared_.bus_, which);
    }
    UsbResult ReadKernelDeviceId(const PrinterInterfaceInfo& which, std::string& id) override
    {
        std::lock_guard lock(shared_.mutex_);
        return shared_.bus_.KernelDeviceId(which, id);
    }

private:
    SharedBus& shared_;
};

// The view keeps a reference to this SharedBus, which must outlive it.
std::unique_ptr<UsbBus> SharedBus::View()
{
    return std::make_unique<ViewBus>(*this);
}

}  // namespace vantrel::link
