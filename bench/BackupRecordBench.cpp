// Storing and loading a backup record of 100,000 lines.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "backup/Archive.h"
#include "backup/CSavedData.h"

namespace {
CSavedData LargeRecord(std::size_t lines)
{
    CSavedData record;
    record.GhostBlock.assign(200, 0x5A);
    std::vector<std::string>* lists[] = {&record.SystemLines, &record.NetworkConfigLines, &record.SuppliesLines,
                                         &record.ErrorLogLines};
    for (std::size_t i = 0; i < lines; ++i)
        lists[i % 4]->push_back("Report line " + std::to_string(i) + " : some value of typical length");
    return record;
}
}  // namespace

static void StoreRecord(benchmark::State& state)
{
    CSavedData record = LargeRecord(static_cast<std::size_t>(state.range(0)));
    long bytes = 0;
    for (auto _ : state) {
        std::FILE* file = std::tmpfile();
        Archive archive(file, Archive::Mode::Storing);
        record.Serialize(archive);
        archive.Close();
        bytes = std::ftell(file);
        std::fclose(file);
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(StoreRecord)->Arg(100000)->Unit(benchmark::kMillisecond);

static void LoadRecord(benchmark::State& state)
{
    CSavedData record = LargeRecord(static_cast<std::size_t>(state.range(0)));
    std::FILE* file = std::tmpfile();
    {
        Archive archive(file, Archive::Mode::Storing);
        record.Serialize(archive);
        archive.Close();
    }
    long bytes = std::ftell(file);
    for (auto _ : state) {
        std::rewind(file);
        CSavedData loaded;
        Archive archive(file, Archive::Mode::Loading);
        loaded.Serialize(archive);
        benchmark::DoNotOptimize(loaded.ErrorLogLines.data());
    }
    std::fclose(file);
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(LoadRecord)->Arg(100000)->Unit(benchmark::kMillisecond);
