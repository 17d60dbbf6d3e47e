#include "link/UsbBus.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <utility>

#include "link/UsbCapture.h"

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

bool IsProtocolPrinterInterface(uint8_t interfaceClass, uint8_t subclass, uint8_t protocol)
{
    constexpr uint8_t PrinterClass = 7, PrinterSubclass = 1, IppOverUsbProtocol = 4;
    return interfaceClass == PrinterClass && !(subclass == PrinterSubclass && protocol == IppOverUsbProtocol);
}

std::string PrintingJobRefusal(const std::string& deviceFile, const std::vector<std::string>& holders)
{
    std::string text = PrintingJobText;
    for (std::size_t i = 0; i < holders.size(); ++i)
        text += (i ? ", " : "; " + deviceFile + " is held by ") + holders[i];
    return text;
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

}  // namespace

// A claim: the interface it holds and the port of the bus underneath. The
// last holder lets go of it, and its release is traced then.
struct UsbBus::Claimed {
    Claimed(const PrinterInterfaceInfo& which, std::unique_ptr<UsbPrinterPort> claimed,
            std::shared_ptr<const UsbTraceSink> sink)
        : where(which), port(std::move(claimed)), trace(std::move(sink))
    {
    }
    Claimed(const Claimed&) = delete;
    Claimed& operator=(const Claimed&) = delete;
    PrinterInterfaceInfo where;
    std::unique_ptr<UsbPrinterPort> port;
    std::shared_ptr<const UsbTraceSink> trace;
    ~Claimed()
    {
        TraceLine line(trace.get());
        UsbResult released = port->Release();
        port.reset();
        line.Write("release", where.path, 0, 0, released);
    }
};

namespace {
// The requests of an action follow one another on one thread: each thread
// keeps the memory of its last request's port for its next one, so that a
// request served from a held claim allocates nothing.
class PortMemory {
public:
    PortMemory() = default;
    PortMemory(const PortMemory&) = delete;
    PortMemory& operator=(const PortMemory&) = delete;
    ~PortMemory() { ::operator delete(kept_); }
    void* Take(std::size_t size) { return kept_ ? std::exchange(kept_, nullptr) : ::operator new(size); }
    void Give(void* memory)
    {
        if (kept_)
            ::operator delete(memory);
        else
            kept_ = memory;
    }

private:
    void* kept_ = nullptr;
};
thread_local PortMemory portMemory;
}  // namespace

// What a caller of UsbBus::Open holds: the claim, shared with the bus while an
// action keeps it, and the trace and the recording of every transfer made
// through it. A failed transfer tells the bus to search again.
class RequestPort final : public UsbPrinterPort {
public:
    RequestPort(UsbBus& bus, std::shared_ptr<UsbBus::Claimed> claim)
        : bus_(bus), claim_(std::move(claim)), trace_(bus.trace_), recording_(bus.recording_)
    {
    }
    static void* operator new(std::size_t size) { return portMemory.Take(size); }
    static void operator delete(void* memory) { portMemory.Give(memory); }

    UsbResult BulkOut(const uint8_t* data, int length, int& transferred, unsigned timeoutMs,
                      const CancelToken* cancel) override
    {
        TraceLine line(trace_.get());
        RecordedTransfer recorded(recording_.get(), UsbCapture::Transfer::BulkOut, claim_->where, data, length);
        UsbResult r = Noted(claim_->port->BulkOut(data, length, transferred, timeoutMs, Cancel(cancel)));
        recorded.Done(r, nullptr, transferred);
        line.Write("bulk-out", claim_->where.path, length, transferred, r);
        return r;
    }
    UsbResult BulkIn(uint8_t* data, int length, int& transferred, unsigned timeoutMs,
                     const CancelToken* cancel) override
    {
        TraceLine line(trace_.get());
        RecordedTransfer recorded(recording_.get(), UsbCapture::Transfer::BulkIn, claim_->where, nullptr, length);
        UsbResult r = Noted(claim_->port->BulkIn(data, length, transferred, timeoutMs, Cancel(cancel)));
        recorded.Done(r, data, transferred);
        line.Write("bulk-in", claim_->where.path, length, transferred, r);
        return r;
    }
    UsbResult GetDeviceId(uint8_t* data, int length, int& transferred, unsigned timeoutMs) override
    {
        TraceLine line(trace_.get());
        RecordedTransfer recorded(recording_.get(), UsbCapture::Transfer::DeviceId, claim_->where, nullptr, length);
        UsbResult r = Noted(claim_->port->GetDeviceId(data, length, transferred, timeoutMs));
        recorded.Done(r, data, transferred);
        line.Write("device-id", claim_->where.path, length, transferred, r);
        return r;
    }
    // Only the last holder of the claim releases it: an action's claim stays.
    UsbResult Release() override { return claim_.use_count() == 1 ? claim_->port->Release() : UsbOk; }

private:
    const CancelToken* Cancel(const CancelToken* cancel) const { return cancel ? cancel : bus_.ActiveCancel(); }
    UsbResult Noted(UsbResult result)
    {
        // Only an action keeps a search (the bus under a shared bus, whose
        // ports run on several threads, is never in one).
        if (result != UsbOk && bus_.InAction())
            bus_.ForgetSearch();
        return result;
    }

    UsbBus& bus_;  // outlives its requests
    std::shared_ptr<UsbBus::Claimed> claim_;
    std::shared_ptr<const UsbTraceSink> trace_;
    std::shared_ptr<UsbCapture> recording_;
};

namespace {
class PollSource final : public BusChangeSource {
public:
    explicit PollSource(std::chrono::milliseconds period) : period_(period) {}
    void WaitForChange() override
    {
        std::unique_lock lock(mutex_);
        wake_.wait_for(lock, period_, [this] { return interrupted_; });
    }
    void Interrupt() override
    {
        {
            std::lock_guard lock(mutex_);
            interrupted_ = true;
        }
        wake_.notify_all();
    }

private:
    std::chrono::milliseconds period_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool interrupted_ = false;
};
}  // namespace

std::unique_ptr<BusChangeSource> PollEvery(std::chrono::milliseconds period)
{
    return std::make_unique<PollSource>(period);
}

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

std::shared_ptr<UsbBus::Claimed> UsbBus::ClaimShared(const PrinterInterfaceInfo& which, UsbResult& result)
{
    TraceLine line(trace_.get());
    std::unique_ptr<UsbPrinterPort> claimed;
    result = Claim(which, claimed);
    if (result == UsbOk && !claimed)
        result = UsbErrorOther;
    line.Write("claim", which.path, 0, 0, result);
    if (result != UsbOk)
        return nullptr;
    return std::make_shared<Claimed>(which, std::move(claimed), trace_);
}

UsbResult UsbBus::SearchForRequest(std::span<const PrinterInterfaceInfo>& found)
{
    // Counted before the search: a change while it runs is a change after it.
    std::optional<uint64_t> changes = InAction() ? ChangeCount() : std::nullopt;
    if (searchKept_ && changes == searchChanges_) {
        TraceLine(trace_.get()).Write("list-kept", "-", 0, static_cast<int>(search_.size()), UsbOk);
        found = search_;
        return UsbOk;
    }
    UsbResult r = ListPrinterInterfaces(search_);
    searchKept_ = r == UsbOk && changes.has_value();
    searchChanges_ = changes.value_or(0);
    found = search_;
    return r;
}

UsbResult UsbBus::Open(const PrinterInterfaceInfo& which, std::unique_ptr<UsbPrinterPort>& port)
{
    port.reset();
    refusal_.clear();
    if (chosen_ && which.path != *chosen_)
        return UsbErrorNotFound;
    if (which.sharing == InterfaceSharing::Exported) {
        refusal_ = ExportedText;
        TraceLine(trace_.get()).Write("claim", which.path, 0, 0, UsbErrorBusy);
        return UsbErrorBusy;
    }
    std::shared_ptr<Claimed> claim;
    UsbResult result = UsbOk;
    if (InAction()) {
        auto held = held_.find(which.path);
        if (held != held_.end() && held->second->where.deviceGeneration == which.deviceGeneration) {
            claim = held->second;
            TraceLine(trace_.get()).Write("open-held", which.path, 0, 0, UsbOk);
        } else {
            if (held != held_.end())
                held_.erase(held);  // a device that went away: its claim is worth nothing now
            claim = ClaimShared(which, result);
            if (claim)
                held_[which.path] = claim;
        }
    } else {
        claim = ClaimShared(which, result);
    }
    if (!claim) {
        if (result == UsbErrorNoDevice || result == UsbErrorNotFound)
            ForgetSearch();  // the search that named it is out of date
        return result;
    }
    port.reset(new RequestPort(*this, std::move(claim)));
    return UsbOk;
}

UsbResult UsbBus::ReleaseHeldClaims()
{
    if (actionDepth_ != 1)
        return UsbOk;
    UsbResult result = UsbOk;
    for (auto& [path, held] : held_) {
        // The claim stays alive until the map lets go of it; its release is
        // idempotent, so the traced release at the end says the same.
        if (held->port->Release() == UsbErrorNoDevice)
            result = UsbErrorNoDevice;
    }
    held_.clear();
    return result;
}

UsbResult UsbBus::Check(const PrinterInterfaceInfo& which)
{
    refusal_.clear();
    TraceLine line(trace_.get());
    UsbResult r = UsbOk;
    if (chosen_ && which.path != *chosen_)
        r = UsbErrorNotFound;
    else if (which.sharing == InterfaceSharing::Exported) {
        refusal_ = ExportedText;
        r = UsbErrorBusy;
    } else
        r = Peek(which);
    line.Write("check", which.path, 0, 0, r);
    return r;
}

UsbResult UsbBus::Peek(const PrinterInterfaceInfo& which)
{
    std::unique_ptr<UsbPrinterPort> port;
    UsbResult r = Claim(which, port);
    if (port)
        port->Release();
    return r;
}

UsbResult UsbBus::ForwardOpen(UsbBus& inner, const PrinterInterfaceInfo& which, std::unique_ptr<UsbPrinterPort>& port)
{
    UsbResult r = inner.Open(which, port);
    Refuse(inner.Refusal());
    return r;
}

UsbResult UsbBus::ForwardCheck(UsbBus& inner, const PrinterInterfaceInfo& which)
{
    UsbResult r = inner.Check(which);
    Refuse(inner.Refusal());
    return r;
}

UsbResult UsbBus::KernelDeviceId(const PrinterInterfaceInfo& which, std::string& id)
{
    id.clear();
    TraceLine line(trace_.get());
    UsbResult r = which.sharing == InterfaceSharing::Exported ? UsbErrorNotFound : ReadKernelDeviceId(which, id);
    // The driver reads the length prefix big-endian only: a printer that
    // sends it the other way leaves it a copy with bytes that are no text.
    // Such a copy is not used; the printer is asked itself.
    if (r == UsbOk && std::any_of(id.begin(), id.end(), [](char c) { return c < 0x20 || c > 0x7E; })) {
        id.clear();
        r = UsbErrorNotSupported;
    }
    line.Write("kernel-device-id", which.path, 0, static_cast<int>(id.size()), r);
    return r;
}

void UsbBus::EndAction()
{
    if (--actionDepth_ == 0) {
        held_.clear();
        searchKept_ = false;
    }
}

}  // namespace vantrel::link
