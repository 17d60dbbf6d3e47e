// Safe saving on Windows: a temporary file beside the target, FlushFileBuffers,
// then MoveFileEx over the target with write-through, so that the target is
// either the old file or the whole new one. A target that is read-only, or a
// folder, is refused and left as it is.
#include "backup/BackupFile.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

#include "backup/Archive.h"
#include "backup/TemporaryFile.h"

namespace vantrel::backup {

namespace {
BackupResult Failure(const std::string& detail)
{
    return BackupResult{BackupStatus::WriteFailed, detail};
}

std::string SystemText(DWORD error)
{
    char* text = nullptr;
    DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string result = length ? std::string(text, length) : "Windows error " + std::to_string(error);
    if (text)
        LocalFree(text);
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == ' '))
        result.pop_back();
    return result;
}

// The folder part of `path` with its final separator ("" for a bare name).
std::string FolderPrefix(const std::string& path)
{
    std::size_t separator = path.find_last_of("/\\:");
    return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

std::string NameOf(const std::string& path)
{
    return path.substr(FolderPrefix(path).size());
}

// A new file beside `path` that no one else has: "<folder>\.<name>.<pid>-<n>.tmp".
HANDLE CreateTemporary(const std::string& path, std::string& temporaryPath, DWORD& error)
{
    std::string folder = FolderPrefix(path);
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        temporaryPath = folder + "." + NameOf(path) + "." + std::to_string(GetCurrentProcessId()) + "-" +
                        std::to_string(attempt) + ".tmp";
        HANDLE handle = CreateFileA(temporaryPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE)
            return handle;
        error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
            break;
    }
    temporaryPath.clear();
    return INVALID_HANDLE_VALUE;
}
}  // namespace

void RemoveTemporaryFile(const std::string& path)
{
    DeleteFileA(path.c_str());
}

BackupResult SaveBackupFileSafely(const std::string& path, const BackupRecord& record)
{
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE))
            return Failure("The name belongs to something that is not a regular file.");
        if (attributes & FILE_ATTRIBUTE_READONLY)
            return Failure(SystemText(ERROR_ACCESS_DENIED));
    }

    TemporaryFile temporary;
    DWORD error = 0;
    HANDLE handle = CreateTemporary(path, temporary.path, error);
    if (handle == INVALID_HANDLE_VALUE)
        return Failure(SystemText(error));
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        return Failure("the temporary file could not be opened");
    }
    temporary.file = _fdopen(fd, "wb");
    if (!temporary.file) {
        _close(fd);
        return Failure("the temporary file could not be opened");
    }

    try {
        StoreRecord(temporary.file, record);
    } catch (const ArchiveError& failure) {
        return Failure(failure.what());
    }
    if (std::fflush(temporary.file) != 0)
        return Failure("the temporary file could not be written");
    if (!FlushFileBuffers(handle))
        return Failure(SystemText(GetLastError()));
    std::FILE* file = temporary.file;
    temporary.file = nullptr;
    if (std::fclose(file) != 0)  // closes the handle too
        return Failure("the temporary file could not be closed");
    if (!MoveFileExA(temporary.path.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return Failure(SystemText(GetLastError()));
    temporary.keep = true;
    return {};
}

}  // namespace vantrel::backup
