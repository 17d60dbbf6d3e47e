// Arbitrary bytes as a backup file. Loading must never crash or allocate
// beyond what the file holds; whatever loads must store and load back the same.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "backup/Archive.h"
#include "backup/CSavedData.h"

namespace {
std::vector<uint8_t> Store(CSavedData& record)
{
    char* data = nullptr;
    size_t size = 0;
    std::FILE* file = open_memstream(&data, &size);
    {
        Archive archive(file, Archive::Mode::Storing);
        record.Serialize(archive);
        archive.Close();
    }
    std::fclose(file);
    std::vector<uint8_t> bytes(data, data + size);
    std::free(data);
    return bytes;
}

bool Load(const uint8_t* data, size_t size, CSavedData& record)
{
    std::FILE* file = size ? fmemopen(const_cast<uint8_t*>(data), size, "rb") : std::tmpfile();
    bool complete = true;
    try {
        Archive archive(file, Archive::Mode::Loading);
        record.Serialize(archive);
    } catch (const ArchiveError&) {
        complete = false;
    }
    std::fclose(file);
    return complete;
}

bool Same(const CSavedData& a, const CSavedData& b)
{
    return a.GhostBlock == b.GhostBlock && a.SystemLines == b.SystemLines &&
           a.NetworkConfigLines == b.NetworkConfigLines && a.SuppliesLines == b.SuppliesLines &&
           a.ErrorLogLines == b.ErrorLogLines;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CSavedData record;
    if (!Load(data, size, record))
        return 0;
    std::vector<uint8_t> stored = Store(record);
    // Every field of the file was read, so storing gives at most the file back.
    if (stored.size() > size)
        std::abort();
    CSavedData again;
    if (!Load(stored.data(), stored.size(), again) || !Same(record, again))
        std::abort();
    // A file in the form this program writes comes back byte for byte.
    if (Store(again) != stored)
        std::abort();
    return 0;
}
