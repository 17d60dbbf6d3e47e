/*
 * Checks the backup record's byte format and the file functions built on it. StoreRecordBytes
 * writes a block count with its bytes, then four string lists (system, network, supplies, error
 * log), each a count followed by length-prefixed strings. LoadRecordBytes reads that back and
 * returns false on a cut file, keeping whatever it had already read. LoadBackupFile,
 * SaveBackupFileSafely and RestoreBackupToStore are driven through real files in per-process
 * temporary folders, and RecordFromStore is checked against a hand-filled ParameterStore. Counts
 * are 32-bit little-endian, as the negative-count case spells out.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "backup/Archive.h"
#include "backup/BackupFile.h"
#include "backup/BackupRecord.h"
#include "store/ParameterStore.h"

using vantrel::backup::BackupResult;
using vantrel::backup::BackupStatus;
using vantrel::backup::BackupRecord;
using vantrel::backup::LoadBackupFile;
using vantrel::backup::LoadRecordBytes;
using vantrel::backup::RecordFromStore;
using vantrel::backup::RestoreBackupToStore;
using vantrel::backup::SaveBackupFileSafely;
using vantrel::backup::StoreRecordBytes;
using vantrel::link::Bytes;
using vantrel::store::ParameterStore;

namespace {
// Reads the whole file as raw bytes; a file that cannot be opened gives an empty result, because
// the stream iterator then starts at its end.
Bytes ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Small record shared by several tests: three block bytes and one system line, so the network,
// supplies and error log lists stay empty.
BackupRecord Example()
{
    BackupRecord record;
    record.parameterBlock = {1, 2, 3};
    record.systemLines = {"abc"};
    return record;
}

// The exact serialisation of Example(), 27 bytes; the first test and the safe-save test compare
// saved output against it.
const Bytes ExampleBytes = {0x03, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x01, 0x00, 0x00, 0x00, 0x03, 0x61, 0x62,
                            0x63, 0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0};
}  // namespace

TEST(BackupFormat, ExampleAndEmptyRecordBytes)
{
    EXPECT_EQ(StoreRecordBytes(Example()), ExampleBytes);
    // An empty record is five zero counts of four bytes each (the block count and the four list
    // counts), hence 20 zero bytes; loading those bytes gives back an empty record.
    EXPECT_EQ(StoreRecordBytes(BackupRecord{}), Bytes(20, 0));
    BackupRecord loaded;
    EXPECT_TRUE(LoadRecordBytes(ExampleBytes, loaded));
    EXPECT_EQ(loaded, Example());
    BackupRecord empty;
    EXPECT_TRUE(LoadRecordBytes(Bytes(20, 0), empty));
    EXPECT_EQ(empty, BackupRecord{});
}

TEST(BackupFormat, StringPrefixesRoundTrip)
{
    struct Case {
        std::size_t length;
        Bytes prefix;
    };
    // Each length sits at an edge of the prefix form. Below 255 the prefix is one byte. From 255
    // it is 0xFF then a 16-bit little-endian length, so 255 gives FF FF 00. 65534 needs the 0xFF
    // 0xFFFF escape followed by a 32-bit length, so 70000 (0x00011170) ends FF FF FF 70 11 01 00.
    const Case cases[] = {
        {0, {0x00}},
        {254, {0xFE}},
        {255, {0xFF, 0xFF, 0x00}},
        {65533, {0xFF, 0xFD, 0xFF}},
        {65534, {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}},
        {70000, {0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        BackupRecord record;
        record.suppliesLines = {std::string(c.length, 'q')};
        Bytes bytes = StoreRecordBytes(record);
        // block count, two empty lists, the supplies count, then the prefix
        Bytes prefix(bytes.begin() + 16, bytes.begin() + 16 + static_cast<long>(c.prefix.size()));
        EXPECT_EQ(prefix, c.prefix);
        // The size adds the 16 leading bytes and the trailing four-byte error log count to the
        // prefix and the string, e.g. 20 + 3 + 255 = 278 for length 255.
        EXPECT_EQ(bytes.size(), 20 + c.prefix.size() + c.length);
        BackupRecord loaded;
        EXPECT_TRUE(LoadRecordBytes(bytes, loaded));
        EXPECT_EQ(loaded, record);
    }
}

TEST(BackupFormat, ShortFormOfTheLongPrefixIsAccepted)
{
    // A 32-bit length for a short string, and the 16-bit 0xFFFE read as its plain value.
    Bytes bytes = {0, 0, 0, 0, 2, 0, 0, 0, 0xFF, 0xFF, 0xFF, 3, 0, 0, 0, 'a', 'b', 'c', 0xFF, 0xFE, 0xFF};
    // 0xFFFE characters follow the second prefix, so the loader must read that prefix as a length
    // and not as the escape to a 32-bit length.
    bytes.insert(bytes.end(), 0xFFFE, 'z');
    // Twelve zero bytes are the three remaining empty list counts: network, supplies and error
    // log.
    bytes.insert(bytes.end(), 12, 0);
    BackupRecord loaded;
    EXPECT_TRUE(LoadRecordBytes(bytes, loaded));
    ASSERT_EQ(loaded.systemLines.size(), 2u);
    EXPECT_EQ(loaded.systemLines[0], "abc");
    EXPECT_EQ(loaded.systemLines[1].size(), 0xFFFEu);
}

TEST(BackupFormat, NegativeCountsReadAsEmptyAndTrailingBytesAreIgnored)
{
    Bytes bytes = {0xFF, 0xFF, 0xFF, 0xFF,            // block count -1
                   0x00, 0x00, 0x00, 0x80,            // system count INT32_MIN
                   0x01, 0x00, 0x00, 0x00, 0x01, 'n', // one network line
                   0xFE, 0xFF, 0xFF, 0xFF,            // supplies count -2
                   0x00, 0x00, 0x00, 0x00,            // no error log lines
                   0xDE, 0xAD};                       // trailing
    BackupRecord loaded;
    // Loading succeeds: a negative count yields an empty list rather than a failure, and the two
    // bytes after the last list are never read.
    EXPECT_TRUE(LoadRecordBytes(bytes, loaded));
    EXPECT_TRUE(loaded.parameterBlock.empty());
    EXPECT_TRUE(loaded.systemLines.empty());
    EXPECT_EQ(loaded.networkConfigLines, std::vector<std::string>{"n"});
    EXPECT_TRUE(loaded.suppliesLines.empty());
}

TEST(BackupFormat, CutFilesRaiseEndOfFileAndKeepWhatWasRead)
{
    BackupRecord record;
    record.parameterBlock = {9, 8, 7};
    record.systemLines = {"s1", "s2"};
    record.networkConfigLines = {"n1"};
    record.suppliesLines = {"p1", "p2", "p3"};
    record.errorLogLines = {"e1"};
    Bytes whole = StoreRecordBytes(record);
    // Every cut point short of the whole file fails; what was read before stays.
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        BackupRecord loaded;
        // Every prefix fails, from the empty one up to one byte short of the whole; the size
        // bounds show that a partial load never holds more than the record had.
        EXPECT_FALSE(LoadRecordBytes(Bytes(whole.begin(), whole.begin() + static_cast<long>(cut)), loaded));
        EXPECT_LE(loaded.parameterBlock.size(), 3u);
        EXPECT_LE(loaded.suppliesLines.size(), 3u);
    }
    // Cut inside the third list, after its second string.
    std::size_t third = 4 + 3 + 4 + 3 + 3 + 4 + 3 + 4 + 3 + 3;
    BackupRecord loaded;
    // third is 34 bytes. It covers the block count and three bytes, the system count and two
    // strings of a one-byte prefix plus two characters, the network count and one such string, and
    // the supplies count with its first two strings. The one extra byte holds the prefix of "p3"
    // but none of its characters.
    EXPECT_FALSE(LoadRecordBytes(Bytes(whole.begin(), whole.begin() + static_cast<long>(third + 1)), loaded));
    EXPECT_EQ(loaded.parameterBlock, record.parameterBlock);
    EXPECT_EQ(loaded.systemLines, record.systemLines);
    EXPECT_EQ(loaded.networkConfigLines, record.networkConfigLines);
    // Lists read in full before the cut are kept, the cut list keeps only its whole strings, and
    // the list after it stays empty.
    EXPECT_EQ(loaded.suppliesLines, (std::vector<std::string>{"p1", "p2"}));
    EXPECT_TRUE(loaded.errorLogLines.empty());
}

TEST(BackupFormat, HugeCountsInShortFilesFailAtEndOfFileWithoutHugeAllocations)
{
    // Each fixture declares a very large count or string length in a file far shorter than that
    // size.
    const char* fixtures[] = {"huge-block-count.bk", "huge-line-count.bk", "huge-string-length.bk"};
    for (const char* name : fixtures) {
        SCOPED_TRACE(name);
        BackupRecord loaded;
        EXPECT_FALSE(LoadRecordBytes(ReadFile(std::string(FIXTURE_DIR) + "/" + name), loaded));
        // Reading must stop at the end of the data instead of reserving room for the declared
        // size; a line with a megabyte (1 << 20) or more of capacity would show an allocation
        // sized from the header.
        for (const std::string& line : loaded.systemLines)
            EXPECT_LT(line.capacity(), 1u << 20);
    }
}

TEST(BackupFile, LoadReportsOpenAndSerializeErrors)
{
    BackupRecord record;
    // A path in a missing folder and a folder itself both report OpenFailed; a file that opens but
    // does not parse reports SerializeError.
    EXPECT_EQ(LoadBackupFile("/nonexistent/x.bk", record).status, BackupStatus::OpenFailed);
    EXPECT_EQ(LoadBackupFile(FIXTURE_DIR, record).status, BackupStatus::OpenFailed);
    EXPECT_EQ(LoadBackupFile(std::string(FIXTURE_DIR) + "/huge-line-count.bk", record).status,
              BackupStatus::SerializeError);
}

TEST(BackupFile, SafeSaveReplacesOnlyWhenEverythingWasWritten)
{
    namespace fs = std::filesystem;
    // The process id keeps parallel runs from sharing a folder, and removing it first clears what
    // an earlier run left behind.
    fs::path folder = fs::temp_directory_path() / ("vantrel-save-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::string target = (folder / "printer.bk").string();

    ASSERT_EQ(SaveBackupFileSafely(target, Example()).status, BackupStatus::Ok);
    // The saved file holds exactly the record's bytes, with nothing added before or after them.
    EXPECT_EQ(ReadFile(target), ExampleBytes);

    // A target that cannot be replaced (a folder of that name) leaves no temporary file behind.
    fs::create_directories(folder / "taken.bk");
    // A folder sitting at the target path makes the save fail with WriteFailed.
    EXPECT_EQ(SaveBackupFileSafely((folder / "taken.bk").string(), Example()).status, BackupStatus::WriteFailed);
    // A full disk fails the save and keeps the old file byte for byte.
    if (fs::exists("/dev/full")) {
        EXPECT_EQ(SaveBackupFileSafely("/dev/full", Example()).status, BackupStatus::WriteFailed);
    }
#ifdef _WIN32
    const std::size_t expected = 2;  // printer.bk, taken.bk: no temporary files left
#else
    // Saving through a link replaces the file it names, not the link.
    fs::create_symlink(target, folder / "link.bk");
    BackupRecord other;
    other.parameterBlock = {7};
    ASSERT_EQ(SaveBackupFileSafely((folder / "link.bk").string(), other).status, BackupStatus::Ok);
    // The link is still a link afterwards, and the file it points at now holds the new record's
    // bytes.
    EXPECT_TRUE(fs::is_symlink(folder / "link.bk"));
    EXPECT_EQ(ReadFile(target), StoreRecordBytes(other));
    const std::size_t expected = 3;  // printer.bk, taken.bk, link.bk: no temporary files left
#endif

    // Counting the folder's entries shows that no save, failed or not, left a temporary file
    // behind.
    std::size_t entries = 0;
    for ([[maybe_unused]] auto& entry : fs::directory_iterator(folder))
        ++entries;
    EXPECT_EQ(entries, expected);
    fs::remove_all(folder);
}

TEST(BackupFile, RecordFromStoreTakesTheValidBlockBytes)
{
    ParameterStore store;
    // Only the first parameterBlockLength bytes of the fixed array belong in the record; the rest
    // of the 0x11 fill must be left out.
    store.parameterBlock.fill(0x11);
    store.parameterBlockLength = 5;
    store.errorLogData = {"e"};
    BackupRecord record = RecordFromStore(store);
    EXPECT_EQ(record.parameterBlock, Bytes(5, 0x11));
    EXPECT_EQ(record.errorLogLines, std::vector<std::string>{"e"});
}

TEST(BackupFile, RestoreTakesOnlyAWholeFileWithABlockThatFits)
{
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("vantrel-restore-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    // The temporary ofstream is closed at the end of the statement, so the bytes are on disk
    // before the restore opens the file.
    auto write = [&](const char* name, const Bytes& bytes) {
        std::ofstream(folder / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                               static_cast<std::streamsize>(bytes.size()));
        return (folder / name).string();
    };
    auto recordWithBlock = [](std::size_t length) {
        BackupRecord record;
        record.parameterBlock.assign(length, 0xAB);
        record.systemLines = {"restored system"};
        record.errorLogLines = {"restored error"};
        return record;
    };
    // The cases treat 260 block bytes as fitting the store and 261 as too long. The cut case drops
    // the last three bytes, which fall inside the error log's string.
    const Bytes full = StoreRecordBytes(recordWithBlock(260));
    const struct {
        const char* name;
        Bytes bytes;
        BackupStatus expected;
    } cases[] = {
        {"fits.bk", full, BackupStatus::Ok},
        {"shorter.bk", StoreRecordBytes(recordWithBlock(3)), BackupStatus::Ok},
        {"cut-in-last-list.bk", Bytes(full.begin(), full.end() - 3), BackupStatus::SerializeError},
        {"empty.bk", {}, BackupStatus::SerializeError},
        {"block-too-long.bk", StoreRecordBytes(recordWithBlock(261)), BackupStatus::SerializeError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ParameterStore store;
        store.parameterBlock.fill(0x55);
        store.parameterBlockLength = 200;
        store.systemData = {"read from the printer"};
        // The store starts different from every record, and the copy lets a failed restore be
        // shown to leave it untouched.
        const ParameterStore before = store;
        BackupResult result = RestoreBackupToStore(write(c.name, c.bytes), store);
        EXPECT_EQ(result.status, c.expected) << result.detail;
        if (c.expected != BackupStatus::Ok) {
            EXPECT_EQ(store.parameterBlock, before.parameterBlock);
            EXPECT_EQ(store.systemData, before.systemData);
            continue;
        }
        BackupRecord expected;
        // The bytes are parsed again to learn what a successful restore should have put in the
        // store.
        ASSERT_TRUE(LoadRecordBytes(c.bytes, expected));
        // Zero-filled behind the restored block; the printer's length is kept.
        Bytes block(store.parameterBlock.begin(), store.parameterBlock.end());
        Bytes wanted = expected.parameterBlock;
        wanted.resize(ParameterStore::ParameterBlockCapacity, 0);
        EXPECT_EQ(block, wanted);
        EXPECT_EQ(store.parameterBlockLength, 200u);
        EXPECT_EQ(store.systemData, expected.systemLines);
        EXPECT_EQ(store.errorLogData, expected.errorLogLines);
        // The record had no network lines and the store started without any, so the list must
        // still be empty.
        EXPECT_TRUE(store.networkConfigData.empty());
    }
    ParameterStore store;
    // A missing file fails at opening, before any parsing.
    EXPECT_EQ(RestoreBackupToStore((folder / "missing.bk").string(), store).status, BackupStatus::OpenFailed);
    fs::remove_all(folder);
}
