/*
 * Moves backup records between files and the parameter store. LoadBackupFile checks that the path
 * names a regular file, opens it and reads a record, turning an ArchiveError into SerializeError.
 * LoadBackupForRestore adds a size check against the store's block capacity. RestoreBackupToStore
 * calls ApplyRecordToStore only after that succeeds. RecordFromStore goes the other way, for the
 * save flow.
 */
#include "backup/BackupFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "backup/Archive.h"
#include "store/ParameterStore.h"

namespace vantrel::backup {

using store::ParameterStore;

BackupResult BackupResult::Failure(BackupStatus status, int error)
{
    // The detail is the system's text for the number, and the number itself is kept in fileErrno.
    BackupResult result{status, std::strerror(error)};
    result.fileErrno = error;
    return result;
}

BackupResult LoadBackupFile(const std::string& path, BackupRecord& record)
{
    // stat follows symbolic links, so a link to a regular file is accepted.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return BackupResult::Failure(BackupStatus::OpenFailed, errno);
    // Folders, pipes and devices are not backups (and a pipe would block the program).
    if (S_ISDIR(info.st_mode))
        return BackupResult::Failure(BackupStatus::OpenFailed, EISDIR);
    // This failure is described in words, so fileErrno stays 0.
    if (!S_ISREG(info.st_mode))
        return BackupResult::Failure(BackupStatus::OpenFailed, "not a regular file");
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return BackupResult::Failure(BackupStatus::OpenFailed, errno);
    // Default-constructed, so it reports Ok unless LoadRecord throws.
    BackupResult result;
    try {
        LoadRecord(file, record);
    } catch (const ArchiveError& error) {
        result = BackupResult::Failure(BackupStatus::SerializeError, error.what());
    }
    // Closed on both paths: after a full load and after a caught ArchiveError.
    std::fclose(file);
    return result;
}

BackupRecord RecordFromStore(const ParameterStore& store)
{
    BackupRecord record;
    // The reported length is capped at the capacity, so a length larger than the block never reads
    // past it.
    std::size_t length = std::min<std::size_t>(store.parameterBlockLength, ParameterStore::ParameterBlockCapacity);
    for (std::size_t i = 0; i < length; ++i)
        record.parameterBlock.push_back(store.parameterBlock[i]);
    record.systemLines = store.systemData;
    record.networkConfigLines = store.networkConfigData;
    record.suppliesLines = store.suppliesData;
    record.errorLogLines = store.errorLogData;
    return record;
}

BackupResult LoadBackupForRestore(const std::string& path, BackupRecord& record)
{
    BackupResult loaded = LoadBackupFile(path, record);
    // The size is checked only after a complete load. A failed load already returns its own
    // status, with the record partly filled.
    if (loaded.status == BackupStatus::Ok && record.parameterBlock.size() > ParameterStore::ParameterBlockCapacity)
        return BackupResult::Failure(BackupStatus::SerializeError, "the parameter block has " +
                                                         std::to_string(record.parameterBlock.size()) + " bytes, more than " +
                                                         std::to_string(ParameterStore::ParameterBlockCapacity));
    return loaded;
}

void ApplyRecordToStore(BackupRecord record, ParameterStore& store)
{
    // Capped even though callers are meant to pass a block that fits, so copy_n never writes past
    // the store's block.
    std::size_t length = std::min<std::size_t>(record.parameterBlock.size(), ParameterStore::ParameterBlockCapacity);
    // The whole block is zeroed first, so no bytes of an older, longer block remain past the
    // restored length.
    std::fill(store.parameterBlock.begin(), store.parameterBlock.end(), uint8_t{0});
    std::copy_n(record.parameterBlock.begin(), length, store.parameterBlock.begin());
    store.systemData = std::move(record.systemLines);
    store.networkConfigData = std::move(record.networkConfigLines);
    store.suppliesData = std::move(record.suppliesLines);
    store.errorLogData = std::move(record.errorLogLines);
}

BackupResult RestoreBackupToStore(const std::string& path, ParameterStore& store)
{
    // Half a parameter block must never be offered for writing into the printer.
    BackupRecord record;
    // The record starts empty here, as LoadRecord appends to whatever it holds.
    BackupResult loaded = LoadBackupForRestore(path, record);
    if (loaded.status == BackupStatus::Ok)
        ApplyRecordToStore(std::move(record), store);
    return loaded;
}

}  // namespace vantrel::backup
