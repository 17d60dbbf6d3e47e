// Safe saving on POSIX systems: a temporary file beside the target, fsync,
// rename over the target, fsync of the folder; the target's permission bits
// are kept, a new file follows the umask.
#include "backup/BackupFile.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "backup/Archive.h"
#include "backup/TemporaryFile.h"

namespace vantrel::backup {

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

}  // namespace

void RemoveTemporaryFile(const std::string& path)
{
    ::unlink(path.c_str());
}

BackupResult SaveBackupFileSafely(const std::string& requestedPath, const BackupRecord& record)
{
    std::string path = requestedPath;
    mode_t mode = 0666 & ~ProcessUmask();

    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) {
        if (S_ISLNK(info.st_mode)) {
            // Saving over a link replaces the file it points to, not the link.
            char resolved[PATH_MAX];
            if (!::realpath(path.c_str(), resolved))
                return BackupResult::Failure(BackupStatus::WriteFailed, "The name is a symbolic link that points nowhere.");
            path = resolved;
            if (::stat(path.c_str(), &info) != 0)
                return BackupResult::Failure(BackupStatus::WriteFailed, errno);
        }
        if (!S_ISREG(info.st_mode))
            return BackupResult::Failure(BackupStatus::WriteFailed, "The name belongs to something that is not a regular file.");
        mode = info.st_mode & 07777;
    }

    TemporaryFile temporary;
    std::string pattern = FolderOf(path) + "/." + NameOf(path) + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0)
        return BackupResult::Failure(BackupStatus::WriteFailed, errno);
    temporary.path = name.data();
    ::fchmod(fd, mode);
    temporary.file = ::fdopen(fd, "wb");
    if (!temporary.file) {
        int error = errno;
        ::close(fd);
        return BackupResult::Failure(BackupStatus::WriteFailed, error);
    }

    try {
        StoreRecord(temporary.file, record);
    } catch (const ArchiveError& error) {
        return BackupResult::Failure(BackupStatus::WriteFailed, error.what());
    }
    if (::fsync(::fileno(temporary.file)) != 0) {
        int error = errno;
        return BackupResult::Failure(BackupStatus::WriteFailed, error);
    }
    std::FILE* file = temporary.file;
    temporary.file = nullptr;
    if (std::fclose(file) != 0)
        return BackupResult::Failure(BackupStatus::WriteFailed, errno);
    if (::rename(temporary.path.c_str(), path.c_str()) != 0)
        return BackupResult::Failure(BackupStatus::WriteFailed, errno);
    temporary.keep = true;

    // Make the rename itself durable.
    int folder = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return {};
}

}  // namespace vantrel::backup
