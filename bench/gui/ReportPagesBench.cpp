// RefreshReportPages with large reports: the text of each page is built and
// handed to its edit after every Refresh and every restore.
#include <benchmark/benchmark.h>

#include "OffscreenBenchmarkMain.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "pages/BackupPage.h"
#include "emulator/EmulatedUsbBus.h"
#include "link/PipeTransport.h"
#include "maa/MaaSession.h"
#include "store/ParameterStore.h"
#include "support/FakePrompter.h"
#include "ui/ReportPages.h"

using vantrel::emulator::EmulatedUsbBus;
using vantrel::link::PipeTransport;
using vantrel::maa::MaaSession;
using vantrel::pages::BackupPage;
using vantrel::store::LineList;
using vantrel::store::ParameterStore;
using vantrel::ui::BuildReportText;

namespace {
LineList Report(int lines, const char* name)
{
    LineList report;
    report.reserve(static_cast<std::size_t>(lines));
    for (int i = 0; i < lines; ++i) {
        if (i % 50 == 49) {
            report.emplace_back("\r\n");  // a blank row now and then, as printers send them
            continue;
        }
        char line[96];
        std::snprintf(line, sizeof line, "%-20s : entry %6d, value 0x%08X", name, i, static_cast<unsigned>(i) * 2654435761u);
        report.emplace_back(line);
    }
    return report;
}

// Arg 1: every refresh brings different reports (a Refresh or restore that
// changed them); arg 0: the same reports again.
void BM_RefreshReportPages(benchmark::State& state)
{
    const int lines = static_cast<int>(state.range(0));
    const bool changing = state.range(1) != 0;
    EmulatedUsbBus bus;
    ParameterStore store;
    PipeTransport link(bus);
    MaaSession session(link);
    FakePrompter prompter;
    BackupPage page(store, session, prompter);
    page.show();
    const LineList reports[2][4] = {
        {Report(lines, "System"), Report(lines, "Network"), Report(lines, "Supplies"), Report(lines, "Error")},
        {Report(lines, "System B"), Report(lines, "Network B"), Report(lines, "Supplies B"), Report(lines, "Error B")},
    };
    int next = 0;
    auto fill = [&] {
        const LineList* set = reports[next];
        next = changing ? 1 - next : next;
        store.systemData = set[0];
        store.networkConfigData = set[1];
        store.suppliesData = set[2];
        store.errorLogData = set[3];
    };
    fill();
    page.RefreshReportPages();
    for (auto _ : state) {
        state.PauseTiming();
        fill();
        state.ResumeTiming();
        page.RefreshReportPages();
        QApplication::processEvents();  // let the edits lay out what they were given
    }
    std::size_t bytes = 0;
    for (int tab = 0; tab < 4; ++tab)
        bytes += page.ReportPage(tab).Text().size();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_RefreshReportPages)->Args({25000, 1})->Args({25000, 0})->ArgNames({"lines", "changed"})->Unit(benchmark::kMillisecond);

void BM_BuildReportText(benchmark::State& state)
{
    const LineList report = Report(static_cast<int>(state.range(0)), "System");
    for (auto _ : state)
        benchmark::DoNotOptimize(BuildReportText(report));
}
BENCHMARK(BM_BuildReportText)->Arg(25000)->Unit(benchmark::kMicrosecond);
}  // namespace

int main(int argc, char** argv)
{
    return RunOffscreenBenchmarks(argc, argv);
}
