#pragma once
// The plan of vantrel provision: a CSV file with a header row, one row per
// printer (or `*` for every printer no other row matches), what each printer
// should have. A plan is taken whole or refused whole: LoadPlan checks every
// value by the rules of the Direct Setting send and loads every block before
// any printer is touched.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "backup/BackupRecord.h"

namespace vantrel::cli {

// The plan's columns, in the order the undo plan writes them.
inline constexpr const char* PlanColumns[] = {"match", "serial", "ip", "gateway", "block"};
inline constexpr const char* EveryOtherPrinter = "*";
// An undo plan's file name begins so ("undo-20261214T075200Z.csv"); it may
// return several printers to one IP address.
inline constexpr const char* UndoPlanPrefix = "undo-";

struct PlanRow {
    unsigned line = 0;  // in the plan file, from 1 (the header)
    std::string match;  // a serial number, a printer path, or "*"
    std::optional<std::string> serial;   // each: none when the cell is empty
    std::optional<std::string> ip;       // as DottedAddress writes it
    std::optional<std::string> gateway;  // as DottedAddress writes it
    std::optional<std::string> block;    // the cell as written
    backup::BackupRecord blockRecord;    // the block file's record, when `block`

    // "row 3 (VT4200A0012345)"
    std::string Name() const;
};

struct Plan {
    std::string file;
    std::string folder;  // the plan's folder: where block files are looked for
    std::vector<PlanRow> rows;

    // The row for a printer: the one whose match is its serial number, its
    // path, or the serial number it is planned to get; else the `*` row;
    // null when none. `ambiguous`: two rows match it (one by its serial
    // number, another by its path), then null.
    const PlanRow* Match(const std::optional<std::string>& serial, const std::string& path,
                         std::string& ambiguous) const;
};

// Loads and checks `file`; on a fault returns it ("plan.csv line 4, column
// ip: ..."), the plan then being of no use; empty when the plan is whole.
std::string LoadPlan(const std::string& file, Plan& plan);

// One row of a plan file as the CSV writes it (fields quoted where needed),
// ending in a line feed; the header when `row` is null.
std::string PlanLine(const PlanRow* row);

}  // namespace vantrel::cli
