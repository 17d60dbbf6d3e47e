/*
 * Stores and loads a CSavedData through an Archive, with the same layout BackupRecord uses. The
 * layout is the block length and GhostBlock bytes, then four line lists written as count and
 * strings.
 */
#include "backup/CSavedData.h"

#include "backup/Archive.h"

namespace {
void StoreLines(Archive& archive, const std::vector<std::string>& lines)
{
    archive.WriteUInt32(static_cast<uint32_t>(lines.size()));
    for (const std::string& line : lines)
        archive.WriteString(line);
}

void LoadLines(Archive& archive, std::vector<std::string>& lines)
{
    // Counts are signed: a negative one means no elements.
    int32_t count = static_cast<int32_t>(archive.ReadUInt32());
    for (int32_t i = 0; i < count; ++i)
        lines.push_back(archive.ReadString());
}
}  // namespace

void CSavedData::Serialize(Archive& archive)
{
    if (archive.IsStoring()) {
        // The block length comes first, then each byte, then the four lists in this order.
        archive.WriteUInt32(static_cast<uint32_t>(GhostBlock.size()));
        for (uint8_t byte : GhostBlock)
            archive.WriteByte(byte);
        StoreLines(archive, SystemLines);
        StoreLines(archive, NetworkConfigLines);
        StoreLines(archive, SuppliesLines);
        StoreLines(archive, ErrorLogLines);
        return;
    }
    // Read as signed, like the list counts, so an out-of-range length reads no bytes. A short file
    // makes ReadByte throw, keeping the bytes read so far.
    int32_t blockLength = static_cast<int32_t>(archive.ReadUInt32());
    for (int32_t i = 0; i < blockLength; ++i)
        GhostBlock.push_back(archive.ReadByte());
    LoadLines(archive, SystemLines);
    LoadLines(archive, NetworkConfigLines);
    LoadLines(archive, SuppliesLines);
    LoadLines(archive, ErrorLogLines);
}
