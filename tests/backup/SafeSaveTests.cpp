// Safe save (SaveBackupFileSafely) at the steps that protect the user's old
// backup: a failing fsync, and the permission bits of an existing file.
// fsync is interposed in this test binary: the definition below wins over
// libc's for every call from the program's own code.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "backup/BackupFile.h"
#include "backup/BackupRecord.h"

using vantrel::backup::BackupResult;
using vantrel::backup::BackupStatus;
using vantrel::backup::BackupRecord;
using vantrel::backup::LoadBackupFile;
using vantrel::backup::SaveBackupFileSafely;

namespace {
// The errno value the interposed fsync fails with; zero lets calls through to the real fsync.
std::atomic<int> fsyncFailsWith{0};
// Counts every fsync call, so a test can prove the save reached the interposed function at all.
std::atomic<int> fsyncCalls{0};
}  // namespace

// Counts the call and fails with the set errno when one is set. Otherwise it forwards to the next
// fsync in lookup order, found once through dlsym with RTLD_NEXT and kept in a static.
extern "C" int fsync(int fd)
{
    ++fsyncCalls;
    if (int error = fsyncFailsWith.load()) {
        errno = error;
        return -1;
    }
    using Fsync = int (*)(int);
    static Fsync real = reinterpret_cast<Fsync>(dlsym(RTLD_NEXT, "fsync"));
    return real ? real(fd) : 0;
}

namespace {
namespace fs = std::filesystem;

std::vector<char> ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Forty block bytes counting up from seed (wrapping in uint8_t) and lines numbered by seed, so
// records with different seeds never produce the same file.
BackupRecord Record(uint8_t seed, std::size_t lines)
{
    BackupRecord record;
    for (int i = 0; i < 40; ++i)
        record.parameterBlock.push_back(uint8_t(seed + i));
    for (std::size_t i = 0; i < lines; ++i)
        record.systemLines.push_back("line " + std::to_string(seed) + "/" + std::to_string(i));
    return record;
}

class SafeSave : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test, parameterized ones included, gets its own folder; parameterized names contain
        // '/', which would otherwise make a nested path.
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "-" + info->name();
        for (char& c : name)
            if (c == '/')
                c = '_';
        folder = fs::temp_directory_path() / ("vantrel-safesave-" + std::to_string(::getpid()) + "-" + name);
        fs::remove_all(folder);
        fs::create_directories(folder);
        target = folder / "printer.bk";
        // A fixed umask of 022 makes the modes of created files predictable; the previous mask is
        // restored in TearDown.
        oldMask = ::umask(022);
        fsyncFailsWith = 0;
        fsyncCalls = 0;
    }
    void TearDown() override
    {
        // Reset here too, so no later test starts with fsync failing.
        fsyncFailsWith = 0;
        ::umask(oldMask);
        fs::remove_all(folder);
    }
    std::size_t Entries() const
    {
        std::size_t n = 0;
        for ([[maybe_unused]] auto& entry : fs::directory_iterator(folder))
            ++n;
        return n;
    }

    fs::path folder;
    fs::path target;
    mode_t oldMask = 022;
};

class FailingFsync : public SafeSave, public ::testing::WithParamInterface<int> {};

TEST_P(FailingFsync, ReportsTheFailureAndLeavesTheOldFileByteForByte)
{
    ASSERT_EQ(SaveBackupFileSafely(target.string(), Record(1, 3)).status, BackupStatus::Ok);
    std::vector<char> old = ReadAll(target);
    ASSERT_FALSE(old.empty());
    // A first save that succeeds and calls fsync at least once is required; without such a call
    // the injected failure below would prove nothing.
    ASSERT_GT(fsyncCalls.load(), 0) << "the save never calls fsync: the interposition cannot work";

    fsyncFailsWith = GetParam();
    // The new record is larger and different, so any partial replacement would change the old
    // file's bytes.
    BackupResult result = SaveBackupFileSafely(target.string(), Record(9, 50));
    fsyncFailsWith = 0;

    EXPECT_EQ(result.status, BackupStatus::WriteFailed);
    // The detail text must be the message for the injected errno, e.g. strerror(ENOSPC) in the
    // ENOSPC run.
    EXPECT_EQ(result.detail, std::strerror(GetParam()));
    EXPECT_EQ(ReadAll(target), old);
    EXPECT_EQ(Entries(), 1u) << "a temporary file was left behind";
}

TEST_P(FailingFsync, NewFileIsNotCreated)
{
    fsyncFailsWith = GetParam();
    BackupResult result = SaveBackupFileSafely(target.string(), Record(9, 5));
    fsyncFailsWith = 0;
    EXPECT_EQ(result.status, BackupStatus::WriteFailed);
    // With no earlier file, a failed sync must leave the folder empty: no target and no temporary
    // file.
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(Entries(), 0u);
}

// Each errno runs both tests; the name generator gives readable suffixes instead of the parameter
// index.
INSTANTIATE_TEST_SUITE_P(Pin, FailingFsync, ::testing::Values(EIO, ENOSPC, EDQUOT),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == EIO ? std::string("EIO")
                                    : info.param == ENOSPC ? std::string("ENOSPC")
                                                           : std::string("EDQUOT");
                         });

class KeepsPermissions : public SafeSave, public ::testing::WithParamInterface<mode_t> {};

TEST_P(KeepsPermissions, SavingOverAnExistingBackupKeepsItsPermissionBits)
{
    ASSERT_EQ(SaveBackupFileSafely(target.string(), Record(1, 3)).status, BackupStatus::Ok);
    // The mode set between the two saves is the one the second save must keep, including 0400,
    // which denies the owner write access.
    ASSERT_EQ(::chmod(target.c_str(), GetParam()), 0);

    ASSERT_EQ(SaveBackupFileSafely(target.string(), Record(2, 4)).status, BackupStatus::Ok);

    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the file
    // type bits.
    EXPECT_EQ(info.st_mode & 07777, GetParam()) << std::oct << (info.st_mode & 07777);
    EXPECT_EQ(Entries(), 1u);
    BackupRecord loaded;
    ASSERT_EQ(LoadBackupFile(target.string(), loaded).status, BackupStatus::Ok);
    EXPECT_EQ(loaded.systemLines.size(), 4u);  // the new record did replace the old one
}

INSTANTIATE_TEST_SUITE_P(Pin, KeepsPermissions, ::testing::Values(mode_t(0600), mode_t(0640), mode_t(0400)),
                         [](const ::testing::TestParamInfo<mode_t>& info) {
                             char name[8];
                             // "m" plus four octal digits and the terminating zero fit the
                             // eight-byte buffer.
                             std::snprintf(name, sizeof name, "m%04o", unsigned(info.param));
                             return std::string(name);
                         });

TEST_F(SafeSave, NewBackupFollowsTheUmask)
{
    ASSERT_EQ(SaveBackupFileSafely(target.string(), Record(1, 1)).status, BackupStatus::Ok);
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    // Under the fixture's umask of 022 a new backup gets 0644; after umask 077 another new file
    // gets 0600.
    EXPECT_EQ(info.st_mode & 07777, mode_t(0644));
    ::umask(077);
    fs::path other = folder / "private.bk";
    ASSERT_EQ(SaveBackupFileSafely(other.string(), Record(1, 1)).status, BackupStatus::Ok);
    ASSERT_EQ(::stat(other.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, mode_t(0600));
}

}  // namespace
