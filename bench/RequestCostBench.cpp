// What the link itself does per pipe request on the in-process bus, once an
// action holds its claim: the heap allocations and the mutex locks of
// PipeTransport and of the bus's request path (search, open, port, transfer),
// as counters per request. The emulated printer's own work stands where the
// kernel would and is not counted. Both should be 0; the time beside them is
// the link's overhead over the same transfers made straight on the claimed
// port (BareTransfer), as a minimal libusb client makes them. Exits 1 when
// a request allocated or locked (ctest runs it briefly).
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <utility>

#include "emulator/EmulatedUsbBus.h"
#include "link/PipeTransport.h"
#include "link/SharedBus.h"
#include "maa/WireFormat.h"

using vantrel::emulator::DemoPrinterConfig;
using vantrel::emulator::EmulatedUsbBus;
using vantrel::emulator::PrinterEmulator;
using vantrel::link::CancelToken;
using vantrel::link::Diagnostics;
using vantrel::link::PipeTransport;
using vantrel::link::PrinterInterfaceInfo;
using vantrel::link::SharedBus;
using vantrel::link::UsbActionScope;
using vantrel::link::UsbBus;
using vantrel::link::UsbOk;
using vantrel::link::UsbPrinterPort;
using vantrel::link::UsbResult;

namespace {
thread_local bool counting = false;  // trivially constructed: safe inside operator new
std::atomic<long> allocations{0};
std::atomic<long> locks{0};

// Leaves the work of the code it covers uncounted (the emulator's).
class Uncounted {
public:
    Uncounted() : was_(std::exchange(counting, false)) {}
    ~Uncounted() { counting = was_; }
    Uncounted(const Uncounted&) = delete;
    Uncounted& operator=(const Uncounted&) = delete;

private:
    bool was_;
};

void* Allocate(std::size_t size)
{
    if (counting)
        ++allocations;
    if (void* memory = std::malloc(size ? size : 1))
        return memory;
    throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }

extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex)
{
    using Lock = int (*)(pthread_mutex_t*);
    static const Lock next = reinterpret_cast<Lock>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    if (counting)
        ++locks;
    return next(mutex);
}

namespace {
// The emulated printer's port, its work uncounted.
class UncountedPort final : public UsbPrinterPort {
public:
    explicit UncountedPort(std::unique_ptr<UsbPrinterPort> port) : port_(std::move(port)) {}
    UsbResult BulkOut(const uint8_t* data, int length, int& transferred, unsigned timeoutMs,
                      const CancelToken* cancel) override
    {
        Uncounted emulator;
        return port_->BulkOut(data, length, transferred, timeoutMs, cancel);
    }
    UsbResult BulkIn(uint8_t* data, int length, int& transferred, unsigned timeoutMs,
                     const CancelToken* cancel) override
    {
        Uncounted emulator;
        return port_->BulkIn(data, length, transferred, timeoutMs, cancel);
    }
    UsbResult GetDeviceId(uint8_t* data, int length, int& transferred, unsigned timeoutMs) override
    {
        Uncounted emulator;
        return port_->GetDeviceId(data, length, transferred, timeoutMs);
    }
    UsbResult Release() override
    {
        Uncounted emulator;
        return port_->Release();
    }

private:
    std::unique_ptr<UsbPrinterPort> port_;
};

// The link's bus over the emulated one, whose search and claim are not counted.
class CountingBus final : public UsbBus {
public:
    explicit CountingBus(EmulatedUsbBus& inner) : inner_(inner) {}
    std::optional<uint64_t> ChangeCount() const override { return inner_.ChangeCount(); }

protected:
    UsbResult EnumeratePrinterInterfaces(std::vector<PrinterInterfaceInfo>& out) override
    {
        Uncounted emulator;
        return inner_.ListEveryPrinterInterface(out);
    }
    UsbResult Claim(const PrinterInterfaceInfo& which, std::unique_ptr<UsbPrinterPort>& port) override
    {
        Uncounted emulator;
        std::unique_ptr<UsbPrinterPort> claimed;
        UsbResult result = ForwardOpen(inner_, which, claimed);
        if (claimed)
            port = std::make_unique<UncountedPort>(std::move(claimed));
        return result;
    }

private:
    EmulatedUsbBus& inner_;
};

constexpr int AckSize = sizeof vantrel::maa::Ack;
constexpr int HeaderSize = sizeof vantrel::maa::StartHeader - 1;

// One exchange of two requests a benchmark iteration: the start header out,
// its acknowledgement in. `counted`: with the allocations and locks.
template <typename Write, typename Read>
void Exchanges(benchmark::State& state, PrinterEmulator& printer, bool counted, Write write, Read read)
{
    uint8_t ack[AckSize];
    long allocated = 0, locked = 0, requests = 0;
    for (auto _ : state) {
        allocations = 0;
        locks = 0;
        counting = counted;
        bool ok = write(vantrel::maa::StartHeader, HeaderSize) && read(ack, AckSize);
        counting = false;
        allocated += allocations;
        locked += locks;
        requests += 2;
        if (!ok) {
            state.SkipWithError("a request failed");
            break;
        }
        if (printer.RequestCount() > 4096)
            printer.ClearLog();  // the emulator's log, not to grow with the run
    }
    if (counted) {
        state.counters["allocations_per_request"] = static_cast<double>(allocated) / static_cast<double>(requests);
        state.counters["locks_per_request"] = static_cast<double>(locked) / static_cast<double>(requests);
    }
    state.counters["time_per_request"] =
        benchmark::Counter(static_cast<double>(requests), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Requests through PipeTransport inside one action, after its first request
// claimed the printer: on the bus itself (as the command line) or on a view
// of a shared bus (as the window's workers).
void LinkRequest(benchmark::State& state)
{
    PrinterEmulator printer(DemoPrinterConfig());
    EmulatedUsbBus emulated;
    emulated.Attach(printer);
    CountingBus bus(emulated);
    SharedBus shared(bus);
    std::unique_ptr<UsbBus> view = state.range(0) ? shared.View() : nullptr;
    UsbBus& used = view ? *view : bus;
    PipeTransport link(used, Diagnostics::Silent());
    UsbActionScope action(used);
    uint8_t ack[AckSize];
    if (!link.WritePipe(vantrel::maa::StartHeader, HeaderSize) || !link.ReadPipe(ack, AckSize)) {
        state.SkipWithError("the first requests failed");
        return;
    }
    Exchanges(
        state, printer, true, [&](const void* bytes, int count) { return link.WritePipe(bytes, count) == 1; },
        [&](void* buffer, int count) { return link.ReadPipe(buffer, count) == 1; });
    state.SetLabel(view ? "shared bus view" : "bus");
}
BENCHMARK(LinkRequest)->Arg(0)->Arg(1);

// The same transfers straight on the claimed port: what is left of a request
// without the link.
void BareTransfer(benchmark::State& state)
{
    PrinterEmulator printer(DemoPrinterConfig());
    EmulatedUsbBus emulated;
    emulated.Attach(printer);
    std::vector<PrinterInterfaceInfo> found;
    std::unique_ptr<UsbPrinterPort> port;
    if (emulated.ListPrinterInterfaces(found) != UsbOk || found.empty() || emulated.Open(found[0], port) != UsbOk) {
        state.SkipWithError("no printer opened");
        return;
    }
    Exchanges(
        state, printer, false,
        [&](const void* bytes, int count) {
            int transferred = 0;
            return port->BulkOut(static_cast<const uint8_t*>(bytes), count, transferred, 1000) == UsbOk;
        },
        [&](void* buffer, int count) {
            int transferred = 0;
            return port->BulkIn(static_cast<uint8_t*>(buffer), count, transferred, 1000) == UsbOk && transferred > 0;
        });
}
BENCHMARK(BareTransfer);

// Reports as the console does, and remembers whether a counted request
// allocated or took a lock.
class CheckingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            for (const char* name : {"allocations_per_request", "locks_per_request"}) {
                auto counter = run.counters.find(name);
                if (counter != run.counters.end() && counter->second.value > 0)
                    regressed = true;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    bool regressed = false;
};
}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    CheckingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (reporter.regressed) {
        std::fprintf(stderr, "bench_request_cost: a request through the link allocated or took a lock\n");
        return 1;
    }
    return 0;
}
