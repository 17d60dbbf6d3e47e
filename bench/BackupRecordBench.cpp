// Storing and loading a backup record of 100,000 lines.
#include <benchmark/benchmark.h>

#include "backup/BackupRecord.h"

using vantrel::backup::BackupRecord;
using vantrel::backup::LoadRecordBytes;
using vantrel::backup::StoreRecordBytes;
using vantrel::link::Bytes;

namespace {
// Deals `lines` report lines round-robin over the four lists: line i goes to list i % 4, so
// 100,000 lines give 25,000 to each list. The parameter block is a fixed 200 bytes.
BackupRecord LargeRecord(std::size_t lines)
{
    BackupRecord record;
    record.parameterBlock.assign(200, 0x5A);
    std::vector<std::string>* lists[] = {&record.systemLines, &record.networkConfigLines, &record.suppliesLines,
                                         &record.errorLogLines};
    for (std::size_t i = 0; i < lines; ++i)
        lists[i % 4]->push_back("Report line " + std::to_string(i) + " : some value of typical length");
    return record;
}
}  // namespace

static void StoreRecord(benchmark::State& state)
{
    BackupRecord record = LargeRecord(static_cast<std::size_t>(state.range(0)));
    // Holds the size of the last store only, so the byte rate assumes that every store of the same
    // record has that size.
    long bytes = 0;
    for (auto _ : state)
        bytes = static_cast<long>(StoreRecordBytes(record).size());
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(StoreRecord)->Arg(100000)->Unit(benchmark::kMillisecond);

static void LoadRecord(benchmark::State& state)
{
    BackupRecord record = LargeRecord(static_cast<std::size_t>(state.range(0)));
    // Stored once, outside the loop, so that only loading is timed.
    const Bytes stored = StoreRecordBytes(record);
    for (auto _ : state) {
        // A fresh record for each pass, so no pass starts from lines an earlier pass loaded.
        BackupRecord loaded;
        LoadRecordBytes(stored, loaded);
        // Touching the last list filled keeps the load from being dropped as unused work.
        benchmark::DoNotOptimize(loaded.errorLogLines.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<long>(stored.size()));
}
BENCHMARK(LoadRecord)->Arg(100000)->Unit(benchmark::kMillisecond);
