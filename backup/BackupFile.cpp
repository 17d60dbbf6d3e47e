#include "backup/BackupFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "backup/Archive.h"
#include "store/ParameterStore.h"

namespace {
// The process's file-creation mask, read without changing it (umask() can
// only be read by setting it, which would race with other threads creating files).
mode_t ProcessUmask()
{
    if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status))
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(status);
        if (found)
            return static_cast<mode_t>(mask);
    }
    mode_t mask = ::umask(0);  // no /proc: the only other way
    ::umask(mask);
    return mask;
}

BackupResult Failure(BackupStatus status, int error)
{
    BackupResult result{status, std::strerror(error)};
    result.fileErrno = error;
    return result;
}

BackupResult Failure(BackupStatus status, const std::string& detail)
{
    return BackupResult{status, detail};
}

std::string FolderOf(const std::string& path)
{
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Closes the file and removes the temporary file unless released.
struct TemporaryFile {
    std::string path;
    std::FILE* file = nullptr;
    bool keep = false;
    ~TemporaryFile()
    {
        if (file)
            std::fclose(file);
        if (!keep && !path.empty())
            ::unlink(path.c_str());
    }
};
}  // namespace

BackupResult LoadBackupFile(const std::string& path, CSavedData& record)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return Failure(BackupStatus::OpenFailed, errno);
    // Folders, pipes and devices are not backups (and a pipe would block the program).
    if (S_ISDIR(info.st_mode))
        return Failure(BackupStatus::OpenFailed, EISDIR);
    if (!S_ISREG(info.st_mode))
        return Failure(BackupStatus::OpenFailed, "not a regular file");
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return Failure(BackupStatus::OpenFailed, errno);
    BackupResult result;
    try {
        Archive archive(file, Archive::Mode::Loading);
        record.Serialize(archive);
    } catch (const ArchiveError& error) {
        result = Failure(BackupStatus::SerializeError, error.what());
    }
    std::fclose(file);
    return result;
}

BackupResult SaveBackupFileSafely(const std::string& requestedPath, const CSavedData& record)
{
    std::string path = requestedPath;
    mode_t mode = 0666 & ~ProcessUmask();

    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) {
        if (S_ISLNK(info.st_mode)) {
            // Saving over a link replaces the file it points to, not the link.
            char resolved[PATH_MAX];
            if (!::realpath(path.c_str(), resolved))
                return Failure(BackupStatus::WriteFailed, "The name is a symbolic link that points nowhere.");
            path = resolved;
            if (::stat(path.c_str(), &info) != 0)
                return Failure(BackupStatus::WriteFailed, errno);
        }
        if (!S_ISREG(info.st_mode))
            return Failure(BackupStatus::WriteFailed, "The name belongs to something that is not a regular file.");
        mode = info.st_mode & 07777;
    }

    TemporaryFile temporary;
    std::string pattern = FolderOf(path) + "/." + NameOf(path) + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0)
        return Failure(BackupStatus::WriteFailed, errno);
    temporary.path = name.data();
    ::fchmod(fd, mode);
    temporary.file = ::fdopen(fd, "wb");
    if (!temporary.file) {
        int error = errno;
        ::close(fd);
        return Failure(BackupStatus::WriteFailed, error);
    }

    try {
        Archive archive(temporary.file, Archive::Mode::Storing);
        const_cast<CSavedData&>(record).Serialize(archive);  // storing reads the record only
        archive.Close();
    } catch (const ArchiveError& error) {
        return Failure(BackupStatus::WriteFailed, error.what());
    }
    if (::fsync(::fileno(temporary.file)) != 0) {
        int error = errno;
        return Failure(BackupStatus::WriteFailed, error);
    }
    std::FILE* file = temporary.file;
    temporary.file = nullptr;
    if (std::fclose(file) != 0)
        return Failure(BackupStatus::WriteFailed, errno);
    if (::rename(temporary.path.c_str(), path.c_str()) != 0)
        return Failure(BackupStatus::WriteFailed, errno);
    temporary.keep = true;

    // Make the rename itself durable.
    int folder = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return {};
}

CSavedData RecordFromStore(const ParameterStore& store)
{
    CSavedData record;
    std::size_t length = std::min<std::size_t>(store.GhostDataLength, ParameterStore::GhostCapacity);
    for (std::size_t i = 0; i < length; ++i)
        record.GhostBlock.push_back(store.GhostData[i]);
    record.SystemLines = store.SystemData;
    record.NetworkConfigLines = store.NetworkConfigData;
    record.SuppliesLines = store.SuppliesData;
    record.ErrorLogLines = store.ErrorLogData;
    return record;
}

BackupResult LoadBackupForRestore(const std::string& path, CSavedData& record)
{
    BackupResult loaded = LoadBackupFile(path, record);
    if (loaded.status == BackupStatus::Ok && record.GhostBlock.size() > ParameterStore::GhostCapacity)
        return Failure(BackupStatus::SerializeError, "the parameter block has " +
                                                         std::to_string(record.GhostBlock.size()) + " bytes, more than " +
                                                         std::to_string(ParameterStore::GhostCapacity));
    return loaded;
}

void ApplyRecordToStore(CSavedData record, ParameterStore& store)
{
    std::size_t length = std::min<std::size_t>(record.GhostBlock.size(), ParameterStore::GhostCapacity);
    std::fill(store.GhostData.begin(), store.GhostData.end(), uint8_t{0});
    std::copy_n(record.GhostBlock.begin(), length, store.GhostData.begin());
    store.SystemData = std::move(record.SystemLines);
    store.NetworkConfigData = std::move(record.NetworkConfigLines);
    store.SuppliesData = std::move(record.SuppliesLines);
    store.ErrorLogData = std::move(record.ErrorLogLines);
}

BackupResult RestoreBackupToStore(const std::string& path, ParameterStore& store)
{
    // Half a parameter block must never be offered for writing into the printer.
    CSavedData record;
    BackupResult loaded = LoadBackupForRestore(path, record);
    if (loaded.status == BackupStatus::Ok)
        ApplyRecordToStore(std::move(record), store);
    return loaded;
}
