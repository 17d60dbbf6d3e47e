#pragma once
// How vantrel diff (and restore --dry-run) print a difference between two
// backups. Text: a unified-diff-like form without context lines; block
// ranges as hex offsets with the old bytes ("-") and the new bytes ("+").
// JSON: one object; texts are read as Latin-1, as info and show do.
#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

#include "backup/BackupDiff.h"

namespace vantrel::cli {

// What the two sides are called in the output, e.g. a file name or
// "printer usb:1-1:1.0".
struct DiffSides {
    std::string before;
    std::string after;
};

// Nothing when the two are equal.
void WriteDiffText(std::ostream& out, const backup::BackupDiff& diff, const DiffSides& sides);

nlohmann::ordered_json DiffToJson(const backup::BackupDiff& diff, const DiffSides& sides);

}  // namespace vantrel::cli
