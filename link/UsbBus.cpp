#include "link/UsbBus.h"

#include <chrono>
#include <cstdio>
#include <utility>

namespace vantrel::link {

const char* UsbResultName(UsbResult result)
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
    case UsbErrorInterrupted: return "system call interrupted";
    case UsbErrorNoMem: return "insufficient memory";
    case UsbErrorNotSupported: return "operation not supported";
    default: return "other error";
    }
}

const char* UsbResultCode(UsbResult result)
{
    switch (result) {
    case UsbOk: return "LIBUSB_SUCCESS";
    case UsbErrorIo: return "LIBUSB_ERROR_IO";
    case UsbErrorInvalidParam: return "LIBUSB_ERROR_INVALID_PARAM";
    case UsbErrorAccess: return "LIBUSB_ERROR_ACCESS";
    case UsbErrorNoDevice: return "LIBUSB_ERROR_NO_DEVICE";
    case UsbErrorNotFound: return "LIBUSB_ERROR_NOT_FOUND";
    case UsbErrorBusy: return "LIBUSB_ERROR_BUSY";
    case UsbErrorTimeout: return "LIBUSB_ERROR_TIMEOUT";
    case UsbErrorOverflow: return "LIBUSB_ERROR_OVERFLOW";
    case UsbErrorPipe: return "LIBUSB_ERROR_PIPE";
    case UsbErrorInterrupted: return "LIBUSB_ERROR_INTERRUPTED";
    case UsbErrorNoMem: return "LIBUSB_ERROR_NO_MEM";
    case UsbErrorNotSupported: return "LIBUSB_ERROR_NOT_SUPPORTED";
    default: return "LIBUSB_ERROR_OTHER";
    }
}

namespace {
using Clock = std::chrono::steady_clock;

// One operation's trace line, timed from its construction. Without a sink it
// does nothing, not even read the clock (on some machines a system call).
class TraceLine {
public:
    explicit TraceLine(const UsbTraceSink* sink) : sink_(sink), started_(sink ? Clock::now() : Clock::time_point{}) {}
    void Write(const char* operation, const std::string& path, int asked, int transferred, UsbResult result) const
    {
        if (!sink_)
            return;
        double ms = std::chrono::duration<double, std::milli>(Clock::now() - started_).count();
        char numbers[96];
        std::snprintf(numbers, sizeof numbers, " asked %d got %d %s %.3f ms", asked, transferred,
                      UsbResultCode(result), ms);
        (*sink_)(std::string("usb: ") + operation + " " + path + numbers);
    }

private:
    const UsbTraceSink* sink_;
    Clock::time_point started_;
};

// What a caller of UsbBus::Open holds: the claim, shared with the bus while an
// action keeps it, and the trace of every transfer made through it.
class RequestPort final : public UsbPrinterPort {
public:
    RequestPort(const UsbBus& bus, std::shared_ptr<UsbPrinterPort> claim, std::shared_ptr<const UsbTraceSink> trace,
                std::string path)
        : bus_(bus), claim_(std::move(claim)), trace_(std::move(trace)), path_(std::move(path))
    {
    }
    UsbResult BulkOut(const uint8_t* data, int length, int& transferred, unsigned timeoutMs,
                      const CancelToken* cancel) override
    {
        TraceLine line(trace_.get());
        UsbResult r = claim_->BulkOut(data, length, transferred, timeoutMs, cancel ? cancel : bus_.ActiveCancel());
        line.Write("bulk-out", path_, length, transferred, r);
        return r;
    }
    UsbResult BulkIn(uint8_t* data, int length, int& transferred, unsigned timeoutMs,
                     const CancelToken* cancel) override
    {
        TraceLine line(trace_.get());
        UsbResult r = claim_->BulkIn(data, length, transferred, timeoutMs, cancel ? cancel : bus_.ActiveCancel());
        line.Write("bulk-in", path_, length, transferred, r);
        return r;
    }
    UsbResult GetDeviceId(uint8_t* data, int length, int& transferred, unsigned timeoutMs) override
    {
        TraceLine line(trace_.get());
        UsbResult r = claim_->GetDeviceId(data, length, transferred, timeoutMs);
        line.Write("device-id", path_, length, transferred, r);
        return r;
    }
    // Only the last holder of the claim releases it: an action's claim stays.
    UsbResult Release() override { return claim_.use_count() == 1 ? claim_->Release() : UsbOk; }

private:
    const UsbBus& bus_;  // outlives its requests
    std::shared_ptr<UsbPrinterPort> claim_;
    std::shared_ptr<const UsbTraceSink> trace_;
    std::string path_;
};
}  // namespace

UsbBus::~UsbBus() = default;

void UsbBus::SetTrace(UsbTraceSink sink)
{
    trace_ = sink ? std::make_shared<const UsbTraceSink>(std::move(sink)) : nullptr;
}

UsbResult UsbBus::ListEveryPrinterInterface(std::vector<PrinterInterfaceInfo>& out)
{
    TraceLine line(trace_.get());
    UsbResult r = EnumeratePrinterInterfaces(out);
    line.Write("list", "-", 0, static_cast<int>(out.size()), r);
    return r;
}

UsbResult UsbBus::ListPrinterInterfaces(std::vector<PrinterInterfaceInfo>& out)
{
    TraceLine line(trace_.get());
    UsbResult r = EnumeratePrinterInterfaces(out);
    if (r == UsbOk && chosen_)
        std::erase_if(out, [this](const PrinterInterfaceInfo& info) { return info.path != *chosen_; });
    line.Write("list", "-", 0, static_cast<int>(out.size()), r);
    return r;
}

std::shared_ptr<UsbPrinterPort> UsbBus::ClaimShared(const PrinterInterfaceInfo& which, UsbResult& result)
{
    TraceLine line(trace_.get());
    std::unique_ptr<UsbPrinterPort> claimed;
    result = Claim(which, claimed);
    if (result == UsbOk && !claimed)
        result = UsbErrorOther;
    line.Write("claim", which.path, 0, 0, result);
    if (result != UsbOk)
        return nullptr;
    // The release is traced when the last holder lets go.
    std::shared_ptr<const UsbTraceSink> trace = trace_;
    return std::shared_ptr<UsbPrinterPort>(claimed.release(), [trace, path = which.path](UsbPrinterPort* port) {
        TraceLine line(trace.get());
        UsbResult released = port->Release();
        delete port;
        line.Write("release", path, 0, 0, released);
    });
}

UsbResult UsbBus::Open(const PrinterInterfaceInfo& which, std::unique_ptr<UsbPrinterPort>& port)
{
    port.reset();
    if (chosen_ && which.path != *chosen_)
        return UsbErrorNotFound;
    std::shared_ptr<UsbPrinterPort> claim;
    UsbResult result = UsbOk;
    if (InAction()) {
        auto held = held_.find(which.path);
        if (held != held_.end() && held->second.generation == which.deviceGeneration) {
            claim = held->second.port;
            TraceLine(trace_.get()).Write("open-held", which.path, 0, 0, UsbOk);
        } else {
            if (held != held_.end())
                held_.erase(held);  // a device that went away: its claim is worth nothing now
            claim = ClaimShared(which, result);
            if (claim)
                held_[which.path] = HeldClaim{which.deviceGeneration, claim};
        }
    } else {
        claim = ClaimShared(which, result);
    }
    if (!claim)
        return result;
    port = std::make_unique<RequestPort>(*this, std::move(claim), trace_, which.path);
    return UsbOk;
}

void UsbBus::EndAction()
{
    if (--actionDepth_ == 0)
        held_.clear();
}

}  // namespace vantrel::link
