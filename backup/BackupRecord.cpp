/*
 * Serializes a backup record through Archive in a fixed order: block length, block bytes, then the
 * system, network, supplies and error-log line lists, each as a count followed by strings.
 * StoreRecord and LoadRecord wrap a stdio stream in an Archive. StoreRecordBytes and
 * LoadRecordBytes do the same in memory. Windows uses a temporary file, and other platforms use
 * open_memstream and fmemopen.
 */
#include "backup/BackupRecord.h"

#include <cstdio>
#include <cstdlib>

#include "backup/Archive.h"

namespace vantrel::backup {

using link::Bytes;

namespace {
void StoreLines(Archive& archive, const std::vector<std::string>& lines)
{
    // Each list is written as its element count followed by the elements.
    archive.WriteUInt32(static_cast<uint32_t>(lines.size()));
    for (const std::string& line : lines)
        archive.WriteString(line);
}

void LoadLines(Archive& archive, std::vector<std::string>& lines)
{
    // Counts are signed: a negative one means no elements.
    int32_t count = static_cast<int32_t>(archive.ReadUInt32());
    // Each ReadString throws ArchiveError once the stream ends, which stops the loop early and
    // leaves the earlier lines in place.
    for (int32_t i = 0; i < count; ++i)
        lines.push_back(archive.ReadString());
}

// Reads a record from an open stream and closes it; false when it does not load completely.
bool LoadFromStream(std::FILE* file, BackupRecord& record)
{
    // The stream is closed whether or not the load completed, so callers must not close it again.
    bool complete = true;
    try {
        LoadRecord(file, record);
    } catch (const ArchiveError&) {
        complete = false;
    }
    std::fclose(file);
    return complete;
}
}  // namespace

void StoreRecord(std::FILE* file, const BackupRecord& record)
{
    Archive archive(file, Archive::Mode::Storing);
    const_cast<BackupRecord&>(record).Serialize(archive);  // storing only reads the record
    archive.Close();
}

void LoadRecord(std::FILE* file, BackupRecord& record)
{
    Archive archive(file, Archive::Mode::Loading);
    record.Serialize(archive);
}

void BackupRecord::Serialize(Archive& archive)
{
    if (archive.IsStoring()) {
        // Loading reads these fields back in exactly this order, so both branches must change
        // together.
        archive.WriteUInt32(static_cast<uint32_t>(parameterBlock.size()));
        for (uint8_t byte : parameterBlock)
            archive.WriteByte(byte);
        StoreLines(archive, systemLines);
        StoreLines(archive, networkConfigLines);
        StoreLines(archive, suppliesLines);
        StoreLines(archive, errorLogLines);
        return;
    }
    // Read as signed, like the list counts, so a value above INT32_MAX makes the loop run zero
    // times.
    int32_t blockLength = static_cast<int32_t>(archive.ReadUInt32());
    for (int32_t i = 0; i < blockLength; ++i)
        parameterBlock.push_back(archive.ReadByte());
    LoadLines(archive, systemLines);
    LoadLines(archive, networkConfigLines);
    LoadLines(archive, suppliesLines);
    LoadLines(archive, errorLogLines);
}

#ifdef _WIN32
// The Windows C runtime has no memory streams: a temporary file stands in.
Bytes StoreRecordBytes(const BackupRecord& record)
{
    std::FILE* file = std::tmpfile();
    if (!file)
        throw ArchiveError(ArchiveError::Kind::FileError, "no temporary file for the record");
    StoreRecord(file, record);
    std::fflush(file);
    // Taken after the flush, so the size includes everything StoreRecord wrote.
    long size = std::ftell(file);
    std::rewind(file);
    // A failed ftell returns -1, which gives an empty buffer here instead of a huge allocation.
    Bytes bytes(static_cast<std::size_t>(size > 0 ? size : 0));
    std::size_t read = std::fread(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    // Trimmed to what fread actually returned, in case it read less than ftell reported.
    bytes.resize(read);
    return bytes;
}

bool LoadRecordBytes(const uint8_t* data, std::size_t size, BackupRecord& record)
{
    std::FILE* file = std::tmpfile();
    if (!file)
        return false;
    // Rewound so that loading starts at the first written byte.
    std::fwrite(data, 1, size, file);
    std::rewind(file);
    return LoadFromStream(file, record);
}
#else
Bytes StoreRecordBytes(const BackupRecord& record)
{
    char* data = nullptr;
    std::size_t size = 0;
    // open_memstream sets data and size on flush or close, so both are read only after fclose.
    std::FILE* file = open_memstream(&data, &size);
    StoreRecord(file, record);
    std::fclose(file);
    // Copied into Bytes before the stream's malloc'd buffer is freed.
    Bytes bytes(data, data + size);
    std::free(data);
    return bytes;
}

bool LoadRecordBytes(const uint8_t* data, std::size_t size, BackupRecord& record)
{
    // fmemopen refuses an empty buffer; an empty temporary file is the same file.
    std::FILE* file = size ? fmemopen(const_cast<uint8_t*>(data), size, "rb") : std::tmpfile();
    // LoadFromStream closes the stream, which releases the fmemopen stream or deletes the
    // temporary file.
    return LoadFromStream(file, record);
}
#endif

}  // namespace vantrel::backup
