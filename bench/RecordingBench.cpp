// What recording costs: a start-up read against the in-process printer with
// every transfer recorded to a file (--record), against the same read
// without. Each packet is flushed to the file as it happens. Arguments:
// recording (0 off, 1 on) and the time each transfer takes on the bus, in
// microseconds (0: the in-process bus's own speed, the worst case for the
// recording; 350: about what one transfer took over libusb).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>

#include "ReportLinesConfig.h"
#include "emulator/EmulatedUsbBus.h"
#include "link/PipeTransport.h"
#include "link/UsbCapture.h"
#include "maa/MaaSession.h"
#include "params/InformationQueries.h"
#include "store/ParameterStore.h"

using vantrel::emulator::EmulatedUsbBus;
using vantrel::emulator::EmulatorConfig;
using vantrel::emulator::PrinterEmulator;
using vantrel::link::Diagnostics;
using vantrel::link::PipeTransport;
using vantrel::link::UsbCapture;
using vantrel::maa::MaaSession;
using vantrel::params::InformationQueries;
using vantrel::store::ParameterStore;

static void StartupReadRecorded(benchmark::State& state)
{
    const bool recording = state.range(0) != 0;
    const std::chrono::microseconds delay(state.range(1));
    const EmulatorConfig config = PrinterWithReportLines(1000);
    const std::string path = (std::filesystem::temp_directory_path() / "vantrel-recording-bench.pcap").string();
    Diagnostics quiet = Diagnostics::Silent();

    int64_t transfers = 0;
    for (auto _ : state) {
        state.PauseTiming();
        PrinterEmulator printer(config);
        EmulatedUsbBus bus;
        bus.SetTransferDelay(delay);
        bus.Attach(printer);
        ParameterStore store;
        store.deviceId = config.deviceId;
        state.ResumeTiming();

        if (recording) {
            std::string error;
            bus.SetRecording(UsbCapture::Create(path, error));
            if (!error.empty()) {
                state.SkipWithError(error.c_str());
                break;
            }
        }
        PipeTransport link(bus, quiet);
        MaaSession session(link);
        InformationQueries(session, store).ReadAtStartup();
        bus.SetRecording(nullptr);  // closes the file

        state.PauseTiming();
        transfers += printer.RequestCount();
        state.ResumeTiming();
    }
    std::filesystem::remove(path);
    state.counters["transfers"] =
        benchmark::Counter(static_cast<double>(transfers) / static_cast<double>(state.iterations()));
}
BENCHMARK(StartupReadRecorded)
    ->ArgNames({"recording", "transfer_us"})
    ->ArgsProduct({{0, 1}, {0, 350}})
    ->Unit(benchmark::kMillisecond);
