#pragma once
// The backup record: the parameter block and the four report line lists.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "link/Bytes.h"

namespace vantrel::backup {

class Archive;

class BackupRecord {
public:
    static constexpr const char* ClassName = "BackupRecord";
    static constexpr int Schema = 1;

    // Stores or loads according to the archive's direction. Loading appends to
    // what the record holds and throws ArchiveError where the file ends early,
    // keeping everything read before that point.
    void Serialize(Archive& archive);

    bool operator==(const BackupRecord&) const = default;

    std::vector<uint8_t> parameterBlock;
    std::vector<std::string> systemLines;
    std::vector<std::string> networkConfigLines;
    std::vector<std::string> suppliesLines;
    std::vector<std::string> errorLogLines;
};

// Writes `record` as a backup file onto an open stream; throws ArchiveError
// when the stream fails.
void StoreRecord(std::FILE* file, const BackupRecord& record);

// Reads a backup file from an open stream into `record`, appending as
// Serialize does; throws ArchiveError where the file ends early.
void LoadRecord(std::FILE* file, BackupRecord& record);

// The bytes a backup file of `record` holds.
link::Bytes StoreRecordBytes(const BackupRecord& record);

// Loads a backup file held in memory into `record`, appending as Serialize
// does. False when the bytes end early; the record then keeps what was read.
bool LoadRecordBytes(const uint8_t* data, std::size_t size, BackupRecord& record);
inline bool LoadRecordBytes(const link::Bytes& bytes, BackupRecord& record)
{
    return LoadRecordBytes(bytes.data(), bytes.size(), record);
}

}  // namespace vantrel::backup
