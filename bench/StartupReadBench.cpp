// Start-up read against the in-process printer for growing report sizes.
// The cost must grow linearly with the number of report lines.
#include <benchmark/benchmark.h>

#include "ReportLinesConfig.h"
#include "emulator/EmulatedUsbBus.h"
#include "link/PipeTransport.h"
#include "maa/MaaSession.h"
#include "params/InformationQueries.h"
#include "store/ParameterStore.h"

using vantrel::emulator::EmulatedUsbBus;
using vantrel::emulator::EmulatorConfig;
using vantrel::emulator::PrinterEmulator;
using vantrel::link::Diagnostics;
using vantrel::link::PipeTransport;
using vantrel::maa::MaaSession;
using vantrel::params::InformationQueries;
using vantrel::store::ParameterStore;

// Times only ReadAtStartup. Building the printer, bus, store, link and session happens while
// timing is paused. The argument is the total number of report lines.
static void StartupRead(benchmark::State& state)
{
    const std::size_t totalLines = static_cast<std::size_t>(state.range(0));
    // Built once. The lines are shared over the four reports, so 10 lines give reports of 3, 3, 2
    // and 2.
    const EmulatorConfig config = PrinterWithReportLines(totalLines);
    Diagnostics quiet = Diagnostics::Silent();

    int64_t requests = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A new printer for each pass, so RequestCount holds only this pass's requests.
        PrinterEmulator printer(config);
        EmulatedUsbBus bus;
        bus.Attach(printer);
        ParameterStore store;
        store.deviceId = config.deviceId;
        PipeTransport link(bus, quiet);
        MaaSession session(link);
        InformationQueries queries(session, store);
        state.ResumeTiming();

        queries.ReadAtStartup();

        state.PauseTiming();
        requests += printer.RequestCount();
        // Keeps the read's result alive so the read is not dropped as unused.
        benchmark::DoNotOptimize(store.errorLogData.data());
        state.ResumeTiming();
    }
    // N is the line count; the oN fit checks that the cost grows linearly.
    state.SetComplexityN(state.range(0));
    // The mean number of pipe requests per pass.
    state.counters["pipe_requests"] = benchmark::Counter(static_cast<double>(requests) / static_cast<double>(state.iterations()));
    // kIsRate divides the request total by the elapsed time, and kInvert turns that into seconds
    // per request.
    state.counters["time_per_request"] =
        benchmark::Counter(static_cast<double>(requests), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(StartupRead)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
