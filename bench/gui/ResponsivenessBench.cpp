// How long the window goes without answering while a printer action runs: a
// start-up read of 10,000 report lines against an emulated printer whose
// every transfer takes a little time, run as the program runs it (worker
// thread, progress window), while a GUI-thread heartbeat timer notes the
// longest gap between its ticks. Goal: at most 50 ms.
#include <benchmark/benchmark.h>

#include "OffscreenBenchmarkMain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <string>

#include "emulator/EmulatedUsbBus.h"
#include "link/PipeTransport.h"
#include "maa/MaaSession.h"
#include "params/InformationQueries.h"
#include "store/ParameterStore.h"
#include "ui/PrinterAction.h"

using vantrel::emulator::DemoPrinterConfig;
using vantrel::emulator::EmulatedUsbBus;
using vantrel::emulator::EmulatorConfig;
using vantrel::emulator::PrinterEmulator;
using vantrel::link::ActionContext;
using vantrel::link::Diagnostics;
using vantrel::link::PipeTransport;
using vantrel::maa::MaaSession;
using vantrel::params::InformationQueries;
using vantrel::store::ParameterStore;
using vantrel::ui::RunPrinterAction;

namespace {
void BM_StartupReadHeartbeat(benchmark::State& state)
{
    const int lines = static_cast<int>(state.range(0));
    EmulatorConfig config = DemoPrinterConfig();
    config.reports[0].clear();
    for (int i = 0; i < lines; ++i)
        config.reports[0].push_back("System entry " + std::to_string(i));
    PrinterEmulator printer(config);
    EmulatedUsbBus bus;
    bus.Attach(printer);
    bus.SetTransferDelay(std::chrono::microseconds(state.range(1)));

    double longestGapMs = 0;
    double actionMs = 0;
    for (auto _ : state) {
        ParameterStore store;
        PipeTransport link(bus, Diagnostics::Silent());
        MaaSession session(link);
        InformationQueries queries(session, store);

        QElapsedTimer clock;
        clock.start();
        qint64 lastTick = 0;
        QTimer heartbeat;
        heartbeat.setInterval(1);
        QObject::connect(&heartbeat, &QTimer::timeout, [&] {
            qint64 now = clock.nsecsElapsed();
            longestGapMs = std::max(longestGapMs, double(now - lastTick) / 1e6);
            lastTick = now;
        });
        heartbeat.start();
        lastTick = clock.nsecsElapsed();
        if (state.range(2)) {
            RunPrinterAction(nullptr, [&](const ActionContext& context) { queries.ReadAtStartup(context); });
        } else {
            // For comparison: the read on the GUI thread itself, as a blocking call.
            queries.ReadAtStartup();
            QApplication::processEvents();
        }
        actionMs = double(clock.nsecsElapsed()) / 1e6;
        heartbeat.stop();
        if (store.systemData.size() != static_cast<std::size_t>(lines))
            state.SkipWithError("the read did not bring every line");
    }
    state.counters["longest_gap_ms"] = longestGapMs;
    state.counters["action_ms"] = actionMs;
}
// 10,000 lines, 20 µs per transfer: about 20,000 transfers; on a worker
// thread (1) as the program runs it, and on the GUI thread (0) for comparison.
BENCHMARK(BM_StartupReadHeartbeat)
    ->Args({10000, 20, 1})
    ->Args({10000, 20, 0})
    ->ArgNames({"lines", "us_per_transfer", "worker"})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
}  // namespace

int main(int argc, char** argv)
{
    return RunOffscreenBenchmarks(argc, argv);
}
