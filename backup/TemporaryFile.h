#pragma once
// The temporary file of a safe save, beside the file it replaces: closed,
// and removed unless kept, when it goes.
#include <cstdio>
#include <string>

namespace vantrel::backup {

// Removes the file at `path` with the platform's own call.
void RemoveTemporaryFile(const std::string& path);

struct TemporaryFile {
    std::string path;
    std::FILE* file = nullptr;
    bool keep = false;

    TemporaryFile() = default;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile()
    {
        if (file)
            std::fclose(file);
        if (!keep && !path.empty())
            RemoveTemporaryFile(path);
    }
};

}  // namespace vantrel::backup
