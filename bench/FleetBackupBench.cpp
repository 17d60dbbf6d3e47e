// What --jobs gains: vantrel backup --all over 8 in-process printers, each
// transfer taking about what one takes over libusb (350 us), served one
// after another (--jobs 1) and four at once (--jobs 4). Wall-clock time: the
// work runs on the workers' threads. Argument: N of --jobs.
#include <benchmark/benchmark.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "cli/Vantrel.h"
#include "emulator/EmulatedUsbBus.h"

using vantrel::emulator::EmulatedUsbBus;
using vantrel::emulator::EmulatorConfig;
using vantrel::emulator::PrinterEmulator;

static void BackupAllJobs(benchmark::State& state)
{
    const std::string jobs = std::to_string(state.range(0));
    const std::string folder = (std::filesystem::temp_directory_path() / ("vantrel-fleet-bench-" + jobs)).string();
    std::deque<PrinterEmulator> printers;
    EmulatedUsbBus bus;
    bus.SetTransferDelay(std::chrono::microseconds(350));
    for (int k = 0; k < 8; ++k) {
        EmulatorConfig config = vantrel::emulator::DemoPrinterConfig();
        config.serialNumber = "BENCH-" + std::to_string(k);
        config.reports[0][1] = "Serial Number        : " + config.serialNumber;
        bus.Attach(printers.emplace_back(config));
    }
    for (auto _ : state) {
        std::ostringstream out, err;
        vantrel::cli::Environment environment{&bus, out, err, false};
        if (vantrel::cli::RunVantrel({"backup", "--all", "--jobs", jobs, folder}, environment) != 0) {
            state.SkipWithError(err.str().c_str());
            break;
        }
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BackupAllJobs)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
