/*
 * Runs the diff command in three ways: two backup files against each other, one backup against the
 * attached printer's store after its start-up read, and with --all each printer of a fleet against
 * one backup or against its own file in a folder. Every path loads backups through the loader
 * restore uses and builds a BackupDiff with CompareBackups. DiffOutput then writes that diff as
 * text or JSON. The exit status is Done when the sides are equal and Differ when they are not, and
 * a load or printer failure returns its own status early. WriteRestoreDifference reuses the same
 * text form for a dry-run restore.
 */
#include "cli/DiffCommand.h"

#include <filesystem>
#include <sstream>

#include "backup/BackupDiff.h"
#include "backup/BackupFile.h"
#include "cli/AllPrinters.h"
#include "cli/DiffOutput.h"
#include "cli/PrinterSession.h"
#include "cli/ReportCommands.h"
#include "cli/Vantrel.h"

namespace vantrel::cli {

using backup::BackupDiff;
using backup::BackupStatus;
using backup::BackupRecord;
using backup::CompareBackups;
using backup::CompareBlocks;
using backup::LoadBackupForRestore;
using backup::RecordFromStore;
using link::UsbBus;
namespace {
// Exit status returned when the two sides differ; Done is returned when they are equal.
constexpr int Differ = 1;

// With text output and equal sides, WriteDiffText prints nothing, so only the returned status says
// they match.
int Show(const Invocation& invocation, const BackupDiff& diff, const DiffSides& sides, bool json)
{
    if (json)
        invocation.out << DiffToJson(diff, sides).dump(2) << '\n';
    else
        WriteDiffText(invocation.out, diff, sides);
    return diff.Equal() ? Done : Differ;
}

// A damaged file is refused as restore refuses it.
int Load(const Invocation& invocation, const std::string& file, BackupRecord& record)
{
    // On success the result is Done. Any non-Ok status goes to BackupFileFailure, and its return
    // becomes the command's exit status.
    backup::BackupResult loaded = LoadBackupForRestore(file, record);
    if (loaded.status != BackupStatus::Ok)
        return BackupFileFailure(invocation, file, loaded);
    return Done;
}

std::string PrinterSide(const Invocation& invocation)
{
    // For example, --printer usb:1-1:1.0 gives "printer usb:1-1:1.0", and no --printer gives just
    // "printer".
    return invocation.printer ? "printer " + *invocation.printer : "printer";
}

int DiffWithPrinter(const Invocation& invocation, UsbBus& bus, const DiffOptions& options)
{
    // The file is checked before the printer is touched.
    BackupRecord before;
    if (int loaded = Load(invocation, options.files[0], before); loaded != Done)
        return loaded;
    PrinterSession printer(bus, invocation);
    // Find must succeed before ReadAtStartup, and the store is compared only after both have
    // returned Done.
    if (int found = printer.Find(); found != Done)
        return found;
    if (int read = printer.ReadAtStartup(); read != Done)
        return read;
    // RecordFromStore turns the printer's store into a BackupRecord, so one CompareBackups serves
    // both file-to-file and file-to-printer. The file is the "-" side and the printer the "+"
    // side.
    return Show(invocation, CompareBackups(before, RecordFromStore(printer.Store())),
                {options.files[0], PrinterSide(invocation)}, options.json);
}

int DiffAll(const Invocation& invocation, UsbBus& bus, const DiffOptions& options, const FleetRun& run)
{
    const std::string& where = options.files[0];
    // A folder means one backup per printer, chosen by each printer's outcome.fileName. Anything
    // else is taken as a single backup compared against every printer.
    const bool folder = std::filesystem::is_directory(where);
    if (!folder) {  // one backup for every printer: refused before any printer is touched
        BackupRecord record;
        // This record is used only for the check; each printer loads the file again inside the
        // callback.
        if (int loaded = Load(invocation, where, record); loaded != Done)
            return loaded;
    }
    // The callback runs once per printer with that printer's own Invocation and session. It fills
    // outcome with both the JSON and the text form, so either is ready.
    return ForEachPrinter(invocation, bus, options.json, "diff", run,
                          [&](const Invocation& one, PrinterSession& printer, PrinterOutcome& outcome) {
                              // For example, where "backups" and fileName "p1.bin" give
                              // "backups/p1.bin". A missing or damaged file there makes Load
                              // return its failure status for that printer.
                              const std::string file =
                                  folder ? (std::filesystem::path(where) / outcome.fileName).string()
                                         : where;
                              BackupRecord before;
                              if (int loaded = Load(one, file, before); loaded != Done)
                                  return loaded;
                              const BackupDiff diff = CompareBackups(before, RecordFromStore(printer.Store()));
                              const DiffSides sides{file, PrinterSide(one)};
                              outcome.result = DiffToJson(diff, sides);
                              std::ostringstream body;
                              WriteDiffText(body, diff, sides);
                              outcome.body = body.str();
                              outcome.note = "against " + file;
                              // Equal sides leave outcome.outcome untouched; only a difference
                              // marks it "differs".
                              if (diff.Equal())
                                  return int(Done);
                              outcome.outcome = "differs";
                              return Differ;
                          });
}
}  // namespace

int DiffFiles(const Invocation& invocation, const DiffOptions& options)
{
    // --all needs the fleet of printers, so the two-file form refuses it as a usage error.
    if (options.all)
        return invocation.Fail(BadUsage, "diff --all takes one backup or one folder of backups");
    BackupRecord before, after;
    // Both names in files are expected here. The first load that fails returns its status, and the
    // second file is then not read.
    if (int loaded = Load(invocation, options.files[0], before); loaded != Done)
        return loaded;
    if (int loaded = Load(invocation, options.files[1], after); loaded != Done)
        return loaded;
    return Show(invocation, CompareBackups(before, after), {options.files[0], options.files[1]}, options.json);
}

int Diff(const Invocation& invocation, UsbBus& bus, const DiffOptions& options, const FleetRun& run)
{
    return options.all ? DiffAll(invocation, bus, options, run) : DiffWithPrinter(invocation, bus, options);
}

void WriteRestoreDifference(const Invocation& invocation, const std::string& file,
                            const std::vector<uint8_t>& printerBlock, const std::vector<uint8_t>& sent)
{
    // Only the block part is filled, and the reports stay empty, so Equal and the text reflect the
    // block bytes alone.
    BackupDiff diff;
    diff.block = CompareBlocks(printerBlock, sent);
    if (diff.Equal())
        invocation.out << "The printer's block already holds these bytes.\n";
    else
        WriteDiffText(invocation.out, diff, {PrinterSide(invocation), file});
}

}  // namespace vantrel::cli
