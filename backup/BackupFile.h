#pragma once
// Whole-file operations on backups, used by the save and restore flows.
#include <string>

#include "backup/BackupRecord.h"

namespace vantrel::store {
struct ParameterStore;
}  // namespace vantrel::store

namespace vantrel::backup {

enum class BackupStatus {
    Ok,
    OpenFailed,     // the file cannot be opened for reading
    SerializeError, // the file ends early or cannot be read
    WriteFailed,    // the new file could not be written completely; the old one is untouched
};

struct BackupResult {
    BackupStatus status = BackupStatus::Ok;
    std::string detail;  // the system's description of a file error, for the user
    int fileErrno = 0;   // the system's error number, where the system failed

    // A failure the system reported (its description from the error number).
    static BackupResult Failure(BackupStatus status, int error);
    // A failure described in words.
    static BackupResult Failure(BackupStatus status, const std::string& detail) { return {status, detail}; }
};

// Loads `path` into a fresh `record`. On SerializeError the record keeps what
// was read before the error.
BackupResult LoadBackupFile(const std::string& path, BackupRecord& record);

// Writes `record` to `path` without ever destroying an existing file there:
// the bytes go to a temporary file in the same folder, are flushed to disk,
// and the temporary file is renamed over `path` only when all was written.
BackupResult SaveBackupFileSafely(const std::string& path, const BackupRecord& record);

// Loads `path` for a restore under the whole-file rule: a file that does not
// load completely, or whose block is longer than ParameterBlock holds, is a
// SerializeError. The record then holds what was read and must not be used.
BackupResult LoadBackupForRestore(const std::string& path, BackupRecord& record);

// Copies a record into the store as a restore does: ParameterBlock zero-filled and
// then the record's block from its first byte (ParameterBlockLength stays what the
// printer reported), the four report lists replaced. The block must fit.
void ApplyRecordToStore(BackupRecord record, store::ParameterStore& store);

// The restore of a backup file: LoadBackupForRestore and, only when that
// succeeded, ApplyRecordToStore. On any failure the store is untouched.
BackupResult RestoreBackupToStore(const std::string& path, store::ParameterStore& store);

// The record the save flow writes: the first ParameterBlockLength bytes of the
// block and the four report lists.
BackupRecord RecordFromStore(const store::ParameterStore& store);

}  // namespace vantrel::backup
