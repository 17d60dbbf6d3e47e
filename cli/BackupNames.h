#pragma once
// The file names of backup --all (and the backups diff --all looks for): each
// printer's backup is named by its serial number, made safe as a file name.
#include <optional>
#include <set>
#include <string>

#include "backup/BackupRecord.h"

namespace vantrel::cli {

// Letters, digits, '-' and '_' stay; every other byte (and a leading '.')
// becomes %XX, so different serial numbers never give the same name.
std::string SafeFileName(const std::string& text);

// The serial number a backup names in its system report: the value of the
// first "Serial Number : ..." line (label in any letter case); nullopt when
// there is none.
std::optional<std::string> SerialOfBackup(const backup::BackupRecord& record);

// Names for the printers of one run, in order: "<serial>.bk"; without a
// serial number "no-serial-<path>.bk"; a serial number met before in the
// same run (two printers that report the same one) "<serial>-<path>.bk".
class BackupNames {
public:
    std::string Next(const std::optional<std::string>& serial, const std::string& path);
    // A name Next gave that no file got: the next printer of that serial
    // number gets it again.
    void GiveBack(const std::string& name);

private:
    std::set<std::string> used_;
};

}  // namespace vantrel::cli
