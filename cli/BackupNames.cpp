/*
 * Turns serial numbers and paths into backup file names for one run. SafeFileName escapes bytes,
 * Next builds one stem per printer and remembers it in used_, and GiveBack frees a stem so that a
 * later printer with the same serial number gets that name again.
 */
#include "cli/BackupNames.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "cli/Report.h"

namespace vantrel::cli {

using backup::BackupRecord;
namespace {
std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}
}  // namespace

std::string SafeFileName(const std::string& text)
{
    std::string name;
    for (std::size_t k = 0; k < text.size(); ++k) {
        const unsigned char c = static_cast<unsigned char>(text[k]);
        // Example: "VT/42" becomes "VT%2F42"; a '.' is kept except at index 0, so ".x" becomes
        // "%2Ex".
        if (std::isalnum(c) || c == '-' || c == '_' || (c == '.' && k > 0)) {
            name += static_cast<char>(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            name += escaped;
        }
    }
    return name;
}

std::optional<std::string> SerialOfBackup(const BackupRecord& record)
{
    for (const std::string& line : record.systemLines) {
        std::size_t colon = line.find(':');
        if (colon != std::string::npos && Lower(Trimmed(line.substr(0, colon))) == "serial number")
            return Trimmed(line.substr(colon + 1));
    }
    return std::nullopt;
}

std::string BackupNames::Next(const std::optional<std::string>& serial, const std::string& path)
{
    std::string stem = serial && !serial->empty() ? SafeFileName(*serial) : "no-serial-" + SafeFileName(path);
    // A stem that is taken gets the escaped path appended; the second insert records that longer
    // stem too.
    if (!used_.insert(stem).second)
        stem += "-" + SafeFileName(path);
    used_.insert(stem);
    return stem + ".bk";
}

void BackupNames::GiveBack(const std::string& name)
{
    // Only a name ending in ".bk" is freed, through its stem; any other name changes nothing.
    if (name.size() > 3 && name.compare(name.size() - 3, 3, ".bk") == 0)
        used_.erase(name.substr(0, name.size() - 3));
}

}  // namespace vantrel::cli
