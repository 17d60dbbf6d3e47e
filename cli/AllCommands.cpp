/*
 * Runs the `--all` forms of info and backup: each passes ForEachPrinter a callback that fills a
 * PrinterOutcome for one printer. InfoAll builds a report from the printer's store and keeps it
 * twice, as the JSON result and as a text body. BackupAll makes the folder first. Then, for each
 * printer, ReasonToKeep decides whether a file already at the outcome's file name may be
 * overwritten, and only then does SaveBackup write it.
 */
#include "cli/AllCommands.h"

#include <filesystem>
#include <sstream>
#include <system_error>

#include "backup/BackupFile.h"
#include "cli/BackupCommands.h"
#include "cli/BackupNames.h"
#include "cli/PrinterSession.h"
#include "cli/Report.h"
#include "cli/Vantrel.h"

namespace vantrel::cli {

using backup::BackupStatus;
using backup::BackupRecord;
using backup::LoadBackupFile;
using backup::RecordFromStore;
using link::UsbBus;
namespace {
namespace fs = std::filesystem;

// Why `file` must not be replaced by `backup` of the printer with `serial`;
// empty when it may. A printer is known by the serial number its system
// report names, else by the one it answers.
std::string ReasonToKeep(const std::string& file, const BackupRecord& backup, const std::optional<std::string>& serial)
{
    // The error_code overloads do not throw. A failed exists check returns false, so the file is
    // treated as absent and may be written.
    std::error_code error;
    if (!fs::exists(file, error))
        return {};
    if (!fs::is_regular_file(file, error))
        return file + " exists and is not a file; left as it is";
    BackupRecord existing;
    // Any load status other than Ok keeps the file, whether the file is unreadable or has another
    // format.
    if (LoadBackupFile(file, existing).status != BackupStatus::Ok)
        return file + " exists and is not a backup file; left as it is";
    const std::optional<std::string> named = SerialOfBackup(existing);
    // The serial number named by the new record's system report comes first; `serial`, the one the
    // printer answered, is used only when the record names none.
    const std::optional<std::string> printer = SerialOfBackup(backup) ? SerialOfBackup(backup) : serial;
    // Example: the existing file names "A" and the printer is "B", or is unknown; then the file is
    // kept. If the existing file names no serial number, it is replaced.
    if (named && named != printer)
        return file + " is the backup of the printer with serial number " + *named + "; left as it is";
    return {};
}
}  // namespace

int InfoAll(const Invocation& invocation, UsbBus& bus, bool json, const FleetRun& run)
{
    return ForEachPrinter(invocation, bus, json, "info", run,
                          [](const Invocation&, PrinterSession& printer, PrinterOutcome& outcome) {
                              Report report = ReportFromStore(printer.Store(), printer.ModelText());
                              outcome.result = ToJson(report);
                              std::ostringstream body;
                              WriteText(body, report);
                              outcome.body = body.str() + "\n";
                              return int(Done);
                          });
}

int BackupAll(const Invocation& invocation, UsbBus& bus, const std::string& folder, bool json, const FleetRun& run)
{
    std::error_code error;
    // The error is only used in the message. Success is judged by is_directory, so a folder that
    // already exists passes.
    fs::create_directories(folder, error);
    if (!fs::is_directory(folder))
        return invocation.Fail(BadUsage, "the folder " + folder + " could not be made" +
                                             (error ? ": " + error.message() : std::string()));
    return ForEachPrinter(invocation, bus, json, "file", run,
                          [&](const Invocation& one, PrinterSession& printer, PrinterOutcome& outcome) {
                              const std::string file = (fs::path(folder) / outcome.fileName).string();
                              // A record built from the printer's store, compared against the
                              // existing file before anything is written.
                              const std::string reason =
                                  ReasonToKeep(file, RecordFromStore(printer.Store()), outcome.serial);
                              if (!reason.empty())
                                  return one.Fail(BadUsage, reason);
                              // Any result other than Done from SaveBackup becomes this printer's
                              // outcome unchanged.
                              if (int saved = SaveBackup(one, printer, file); saved != Done)
                                  return saved;
                              outcome.note = "saved " + file;
                              outcome.result = file;
                              return int(Done);
                          });
}

}  // namespace vantrel::cli
