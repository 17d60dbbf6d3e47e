// The Windows side of the platform: the SetupAPI search, the Win32 errors in
// the bus's terms, and saving a backup safely.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "backup/BackupFile.h"
#include "link/PipeTransport.h"
#include "link/win/Win32Result.h"
#include "link/win/WindowsPrinterBus.h"
#include "store/ParameterStore.h"

using vantrel::backup::BackupResult;
using vantrel::backup::BackupStatus;
using vantrel::backup::BackupRecord;
using vantrel::backup::SaveBackupFileSafely;
using vantrel::backup::StoreRecordBytes;
using vantrel::link::Bytes;
using vantrel::link::win::CreateWindowsPrinterBus;
using vantrel::link::Diagnostics;
using vantrel::link::PipeTransport;
using vantrel::link::win::SearchUsbPrinterInterfaces;
using vantrel::link::UsbBus;
using vantrel::link::UsbErrorAccess;
using vantrel::link::UsbErrorBusy;
using vantrel::link::UsbErrorInterrupted;
using vantrel::link::UsbErrorIo;
using vantrel::link::UsbErrorNoDevice;
using vantrel::link::UsbErrorNotFound;
using vantrel::link::UsbErrorNotSupported;
using vantrel::link::UsbErrorOther;
using vantrel::link::UsbErrorOverflow;
using vantrel::link::UsbErrorTimeout;
using vantrel::link::UsbOk;
using vantrel::link::UsbResult;
using vantrel::link::win::UsbResultFromWin32;
using vantrel::store::ParameterStore;

namespace fs = std::filesystem;

// With no printer (always so under Wine) the search of the printer interface
// class ends at once with "no more items", and every request fails with its text.
TEST(WindowsSearch, WithoutPrinterTheSearchEndsWithNoMoreItems)
{
    // The vector starts with an entry so that the test shows the search empties it before adding
    // what it finds.
    std::vector<std::string> paths{"left over"};
    unsigned long lastError = 0;
    // The search still returns true when it finds nothing; the reason it stopped comes back in
    // lastError.
    ASSERT_TRUE(SearchUsbPrinterInterfaces(paths, lastError));
    EXPECT_TRUE(paths.empty());
    EXPECT_EQ(lastError, static_cast<unsigned long>(ERROR_NO_MORE_ITEMS));

    // Made with no device paths, this bus finds no printer, so the write below has nothing to
    // open.
    std::unique_ptr<UsbBus> bus = CreateWindowsPrinterBus();
    ParameterStore store;
    std::string debuggerOutput;
    // The first sink collects the text the transport writes for the debugger, which is checked
    // below; the second sink's text is thrown away.
    Diagnostics diagnostics{[&](const std::string& text) { debuggerOutput += text; }, [](const std::string&) {}};
    PipeTransport link(*bus, diagnostics);
    EXPECT_EQ(link.WritePipe("x", 1), 0);
    EXPECT_EQ(link.StatusText(), "\r\n === Command Write Fail!!! ===  ");
    // The failed write reports GetLastError in decimal; 259 is ERROR_NO_MORE_ITEMS, the same code
    // the search ended with above.
    EXPECT_EQ(debuggerOutput, "\r\nGetLastError=259");
}

TEST(WindowsErrors, MapToTheResultsLibusbGivesForTheSameFailure)
{
    // Several Win32 errors map to the same result (NoDevice, Busy, Io); an error without its own
    // mapping, such as a full disk, falls to UsbErrorOther.
    const std::pair<unsigned long, UsbResult> table[] = {
        {ERROR_SUCCESS, UsbOk},
        {ERROR_FILE_NOT_FOUND, UsbErrorNoDevice},
        {ERROR_DEVICE_NOT_CONNECTED, UsbErrorNoDevice},
        {ERROR_ACCESS_DENIED, UsbErrorAccess},
        {ERROR_SHARING_VIOLATION, UsbErrorBusy},
        {ERROR_PIPE_BUSY, UsbErrorBusy},
        {ERROR_SEM_TIMEOUT, UsbErrorTimeout},
        {ERROR_OPERATION_ABORTED, UsbErrorInterrupted},
        {ERROR_MORE_DATA, UsbErrorOverflow},
        {ERROR_GEN_FAILURE, UsbErrorIo},
        {ERROR_BROKEN_PIPE, UsbErrorIo},
        {ERROR_NOT_SUPPORTED, UsbErrorNotSupported},
        {ERROR_NO_MORE_ITEMS, UsbErrorNotFound},
        {ERROR_HANDLE_DISK_FULL, UsbErrorOther},
    };
    for (const auto& [error, result] : table)
        EXPECT_EQ(UsbResultFromWin32(error), result) << "Win32 error " << error;
}

namespace {
class WindowsSafeSave : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id in the name keeps test processes that run at the same time out of each
        // other's folders.
        folder = fs::temp_directory_path() / ("vantrel-winsave-" + std::to_string(GetCurrentProcessId()));
        // Clears a folder left behind by an earlier run that stopped before TearDown.
        fs::remove_all(folder);
        fs::create_directories(folder);
        record.parameterBlock = {1, 2, 3};
        record.systemLines = {"new"};
    }
    void TearDown() override
    {
        // A test may leave old.bk read-only, which would block remove_all; if the file is missing,
        // this call simply fails.
        SetFileAttributesA((folder / "old.bk").string().c_str(), FILE_ATTRIBUTE_NORMAL);
        fs::remove_all(folder);
    }
    static Bytes Read(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        // Reads the whole file as raw bytes; a missing file gives an empty result.
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    // Counts only the folder's top-level entries, so a stray temporary file next to the target
    // would show here.
    std::size_t Entries() const { return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), {})); }

    fs::path folder;
    BackupRecord record;
};
}  // namespace

TEST_F(WindowsSafeSave, ReplacesTheOldFileWholeAndLeavesNothingElse)
{
    fs::path target = folder / "old.bk";
    std::ofstream(target, std::ios::binary) << "old content";
    BackupResult saved = SaveBackupFileSafely(target.string(), record);
    ASSERT_EQ(saved.status, BackupStatus::Ok) << saved.detail;
    EXPECT_EQ(Read(target), StoreRecordBytes(record));
    // Exactly one entry: no temporary or spare copy is left beside the replaced file.
    EXPECT_EQ(Entries(), 1u);
}

TEST_F(WindowsSafeSave, RefusedTargetsAreLeftAsTheyWere)
{
    fs::path readOnly = folder / "old.bk";
    std::ofstream(readOnly, std::ios::binary) << "old content";
    ASSERT_TRUE(SetFileAttributesA(readOnly.string().c_str(), FILE_ATTRIBUTE_READONLY));
    fs::create_directories(folder / "a folder.bk");
    // There are three kinds of refusal: a read-only file, a folder named like a backup, and a path
    // whose parent folder does not exist.
    for (const fs::path& target : {readOnly, folder / "a folder.bk", folder / "no such folder" / "x.bk"}) {
        SCOPED_TRACE(target.string());
        BackupResult saved = SaveBackupFileSafely(target.string(), record);
        EXPECT_EQ(saved.status, BackupStatus::WriteFailed);
        EXPECT_FALSE(saved.detail.empty());
    }
    EXPECT_EQ(Read(readOnly), Bytes({'o', 'l', 'd', ' ', 'c', 'o', 'n', 't', 'e', 'n', 't'}));
    // The two entries are old.bk and "a folder.bk": nothing was created for the missing folder,
    // and no temporary files were left.
    EXPECT_EQ(Entries(), 2u);
}
