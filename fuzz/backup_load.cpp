// Arbitrary bytes as a backup file. Loading must never crash or allocate
// beyond what the file holds; whatever loads must store and load back the same.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "backup/BackupRecord.h"

using vantrel::backup::BackupRecord;
using vantrel::backup::LoadRecordBytes;
using vantrel::backup::StoreRecordBytes;
using vantrel::link::Bytes;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BackupRecord record;
    if (!LoadRecordBytes(data, size, record))
        return 0;
    Bytes stored = StoreRecordBytes(record);
    // Every field of the file was read, so storing gives at most the file back.
    if (stored.size() > size)
        std::abort();
    BackupRecord again;
    if (!LoadRecordBytes(stored, again) || !(record == again))
        std::abort();
    // A file in the form this program writes comes back byte for byte.
    if (StoreRecordBytes(again) != stored)
        std::abort();
    return 0;
}
