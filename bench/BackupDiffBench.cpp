// Comparing two backups whose reports are long: a few scattered changes (the
// usual case), and reports that differ everywhere (the worst case, where the
// effort limit keeps the time bounded).
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "backup/BackupDiff.h"

using vantrel::backup::CompareLines;

namespace {
std::vector<std::string> Lines(std::size_t count, const std::string& prefix)
{
    std::vector<std::string> lines(count);
    for (std::size_t k = 0; k < count; ++k)
        lines[k] = prefix + " line " + std::to_string(k) + " : some report text of a usual length";
    return lines;
}

void DiffFewChanges(benchmark::State& state)
{
    const auto count = static_cast<std::size_t>(state.range(0));
    const std::vector<std::string> before = Lines(count, "report");
    std::vector<std::string> after = before;
    for (std::size_t k = 0; k < count; k += count / 10)
        after[k] = "changed";
    for (auto _ : state)
        benchmark::DoNotOptimize(CompareLines(before, after));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(DiffFewChanges)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

void DiffEverythingChanged(benchmark::State& state)
{
    const auto count = static_cast<std::size_t>(state.range(0));
    const std::vector<std::string> before = Lines(count, "old");
    const std::vector<std::string> after = Lines(count, "new");
    for (auto _ : state)
        benchmark::DoNotOptimize(CompareLines(before, after));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(DiffEverythingChanged)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
}  // namespace
