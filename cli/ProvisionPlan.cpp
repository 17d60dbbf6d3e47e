/*
 * Reads a provision plan CSV into a Plan, and refuses the whole plan at its first fault. LoadPlan
 * reads the header and passes each row through CheckedRow, which checks the cells and loads the
 * block. CheckAcrossRows then makes sure no two rows claim one printer, serial number or IP
 * address. Each fault is thrown as a PlanFault and turned into one message. Plan::Match later
 * picks a printer's row, and PlanLine writes rows in a form the reader takes back unchanged.
 */
#include "cli/ProvisionPlan.h"

#include <filesystem>
#include <map>

// The reader copies file names into its errors with strncpy, which GCC's
// optimiser warns of when it inlines the copy.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-truncation"
#endif
#include <libfccp/csv.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#include "backup/BackupFile.h"
#include "params/SettingRules.h"

namespace vantrel::cli {

using backup::BackupStatus;
using params::ParseDottedAddress;
using params::SerialNumberFits;
using params::SerialNumberLimit;
namespace {
namespace fs = std::filesystem;

// There is one cell per entry of PlanColumns. The reader trims spaces and tabs around unquoted
// cells and undoes doubled quotes inside quoted ones.
constexpr unsigned ColumnCount = std::size(PlanColumns);
using PlanReader = io::CSVReader<ColumnCount, io::trim_chars<' ', '\t'>, io::double_quote_escape<',', '"'>>;

// A fault of the plan, named by its line and column.
struct PlanFault {
    unsigned line;
    std::string column;
    std::string text;
};

std::optional<std::string> Cell(const std::string& text)
{
    return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

// Checks one row's cells and loads its block; throws PlanFault.
PlanRow CheckedRow(unsigned line, const std::string (&cells)[ColumnCount], const std::string& folder)
{
    PlanRow row;
    row.line = line;
    row.match = cells[0];
    if (row.match.empty())
        throw PlanFault{line, "match", "empty: give a serial number, a printer path or *"};
    row.serial = Cell(cells[1]);
    if (row.serial && !SerialNumberFits(*row.serial))
        throw PlanFault{line, "serial",
                        *row.serial + " has " + std::to_string(row.serial->size()) + " characters; at most " +
                            std::to_string(SerialNumberLimit) + " are allowed"};
    // Cells 2 and 3 are ip and gateway. Each is stored as ParseDottedAddress returns it, not as
    // typed, and a cell that does not parse refuses the row.
    for (int k : {2, 3}) {
        if (cells[k].empty())
            continue;
        std::optional<std::string> address = ParseDottedAddress(cells[k]);
        if (!address)
            throw PlanFault{line, PlanColumns[k],
                            cells[k] + " is not a dotted address A.B.C.D with fields 0 to 255"};
        (k == 2 ? row.ip : row.gateway) = address;
    }
    row.block = Cell(cells[4]);
    if (row.block) {
        // Block names are taken relative to the plan's folder, though an absolute name replaces
        // the folder when std::filesystem joins them. Loading the block here means a bad block
        // file refuses the plan before any printer is touched.
        const std::string path = (fs::path(folder) / *row.block).string();
        backup::BackupResult loaded = backup::LoadBackupForRestore(path, row.blockRecord);
        if (loaded.status != BackupStatus::Ok)
            throw PlanFault{line, "block",
                            path + " does not load as a backup" +
                                (loaded.detail.empty() ? std::string() : ": " + loaded.detail)};
    }
    // A * row may still carry a gateway and a block, which many printers can share. It may not
    // carry a serial or ip, which must differ from printer to printer.
    if (row.match == EveryOtherPrinter && (row.serial || row.ip))
        throw PlanFault{line, row.serial ? "serial" : "ip",
                        "a * row would give every printer it matches the same " +
                            std::string(row.serial ? "serial number" : "IP address")};
    return row;
}

// Two rows must not match one printer, nor plan two printers onto one
// serial number or IP address (`sharedAddresses`: except an undo plan's,
// which returns printers to the addresses they came with, often the
// same factory address).
void CheckAcrossRows(const std::vector<PlanRow>& rows, bool sharedAddresses)
{
    std::map<std::string, unsigned> matches, serials, ips;
    auto claim = [](std::map<std::string, unsigned>& seen, const std::string& value, const PlanRow& row,
                    const char* column, const char* what) {
        if (auto [at, added] = seen.try_emplace(value, row.line); !added && at->second != row.line)
            throw PlanFault{row.line, column,
                            value + ": line " + std::to_string(at->second) + " already " + what};
    };
    for (const PlanRow& row : rows) {
        claim(matches, row.match, row, "match", "matches it");
        if (row.serial && *row.serial != row.match)  // a printer that has its new serial number
            claim(matches, *row.serial, row, "serial", "matches it");
        if (row.serial)
            claim(serials, *row.serial, row, "serial", "plans this serial number");
        // An undo plan skips only the IP check; its matches and serial numbers must still be
        // unique.
        if (row.ip && !sharedAddresses)
            claim(ips, *row.ip, row, "ip", "plans this IP address");
    }
}
}  // namespace

std::string PlanRow::Name() const
{
    return "row " + std::to_string(line) + " (" + match + ")";
}

const PlanRow* Plan::Match(const std::optional<std::string>& serial, const std::string& path,
                           std::string& ambiguous) const
{
    const PlanRow* found = nullptr;
    const PlanRow* everyOther = nullptr;
    for (const PlanRow& row : rows) {
        if (row.match == EveryOtherPrinter) {
            everyOther = &row;
            continue;
        }
        // A printer matches by its path, by its serial number, or by a row's planned serial number
        // once it already has it. When the serial number is unknown, only the path can match.
        const bool matches = row.match == path || (serial && (row.match == *serial || row.serial == serial));
        if (!matches)
            continue;
        // A second match returns null and fills `ambiguous`, which is left untouched when there is
        // no second match.
        if (found) {
            ambiguous = "the printer matches " + found->Name() + " and " + row.Name();
            return nullptr;
        }
        found = &row;
    }
    // The * row counts only when no other row matched, wherever it stands in the file.
    return found ? found : everyOther;
}

std::string LoadPlan(const std::string& file, Plan& plan)
{
    plan = Plan{};
    plan.file = file;
    plan.folder = fs::path(file).parent_path().string();  // empty: the working folder
    try {
        PlanReader reader(file);
        try {
            reader.read_header(io::ignore_missing_column, PlanColumns[0], PlanColumns[1], PlanColumns[2],
                               PlanColumns[3], PlanColumns[4]);
        } catch (const io::error::extra_column_in_header& error) {
            throw PlanFault{1, error.column_name, "unknown column (the columns are match, serial, ip, gateway, block)"};
        } catch (const io::error::duplicated_column_in_header& error) {
            throw PlanFault{1, error.column_name, "the column is there twice"};
        }
        if (!reader.has_column(PlanColumns[0]))
            throw PlanFault{1, PlanColumns[0], "missing: every plan has a match column"};
        std::string cells[ColumnCount];
        for (;;) {
            // Clearing each cell first makes a cell the reader does not fill read as empty, not as
            // the previous row's value.
            for (std::string& cell : cells)
                cell.clear();
            if (!reader.read_row(cells[0], cells[1], cells[2], cells[3], cells[4]))
                break;
            // get_file_line gives the row's line in the file, counting the header as 1; every
            // later fault names this line.
            plan.rows.push_back(CheckedRow(reader.get_file_line(), cells, plan.folder));
        }
        // An undo plan is known only by its file name starting with UndoPlanPrefix; rfind at
        // position 0 tests just the start.
        CheckAcrossRows(plan.rows, fs::path(file).filename().string().rfind(UndoPlanPrefix, 0) == 0);
    } catch (const PlanFault& fault) {
        return file + " line " + std::to_string(fault.line) + ", column " + fault.column + ": " + fault.text;
    } catch (const io::error::base& error) {
        // The reader's own faults (a quote not closed, too few or too many cells) say their line.
        return file + ": " + error.what();
    } catch (const std::exception& error) {
        return file + ": " + error.what();
    }
    if (plan.rows.empty())
        return file + ": the plan has no rows";
    return {};
}

std::string PlanLine(const PlanRow* row)
{
    auto field = [](const std::string& text) {
        // A field is quoted when it holds a comma, a quote or a line break, or when it starts or
        // ends with a space or tab, which the reader would otherwise trim. Inner quotes are
        // doubled, so a"b is written as "a""b".
        if (text.find_first_of(",\"\n\r") == std::string::npos &&
            (text.empty() || (text.front() != ' ' && text.back() != ' ' && text.front() != '\t' && text.back() != '\t')))
            return text;
        std::string quoted = "\"";
        for (char c : text)
            quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
        return quoted + '"';
    };
    if (!row)
        return "match,serial,ip,gateway,block\n";
    // An unset value writes an empty cell, which CheckedRow reads back as none.
    return field(row->match) + ',' + field(row->serial.value_or("")) + ',' + field(row->ip.value_or("")) + ',' +
           field(row->gateway.value_or("")) + ',' + field(row->block.value_or("")) + '\n';
}

}  // namespace vantrel::cli
