/*
 * Implements the single-printer backup and restore commands. Backup finds the printer, reads it at
 * start-up, and writes the store's record to a file whose name BackupFileName completes. Restore
 * loads the file first, then finds and reads the printer so that the store holds its block length,
 * and only then either shows a dry-run difference or moves the record into the store and sends the
 * block. Each step that does not return Done ends the command with its own status, so a later step
 * never runs after a failed one.
 */
#include "cli/BackupCommands.h"

#include <algorithm>

#include "backup/BackupFile.h"
#include "backup/ParameterBlockSend.h"
#include "cli/DiffCommand.h"
#include "cli/PrinterSession.h"
#include "cli/ReportCommands.h"
#include "cli/Vantrel.h"

namespace vantrel::cli {

using backup::ApplyRecordToStore;
using backup::BackupStatus;
using backup::BackupRecord;
using backup::LoadBackupForRestore;
using backup::RecordFromStore;
using backup::SaveBackupFileSafely;
using backup::SendParameterBlock;
using link::ActionContext;
using link::UsbBus;
using maa::MaaSession;
namespace {
// Compared byte for byte, so "name.BK" does not end in it and becomes "name.BK.bk".
constexpr std::string_view Suffix = ".bk";
}

std::string BackupFileName(const std::string& name)
{
    // A name that already ends in the suffix is kept: "office-printer.bk" stays as it is,
    // "office-printer" becomes "office-printer.bk", and an empty name becomes ".bk".
    if (name.size() >= Suffix.size() && name.compare(name.size() - Suffix.size(), Suffix.size(), Suffix) == 0)
        return name;
    return name + std::string(Suffix);
}

int Backup(const Invocation& invocation, UsbBus& bus, const std::string& file)
{
    PrinterSession printer(bus, invocation);
    if (int found = printer.Find(); found != Done)
        return found;
    if (int read = printer.ReadAtStartup(); read != Done)
        return read;
    const std::string path = BackupFileName(file);
    if (int saved = SaveBackup(invocation, printer, path); saved != Done)
        return saved;
    invocation.out << "Saved " << path << '\n';
    return Done;
}

int SaveBackup(const Invocation& invocation, const PrinterSession& printer, const std::string& path)
{
    backup::BackupResult saved = SaveBackupFileSafely(path, RecordFromStore(printer.Store()));
    // A failed write is reported as BadUsage, with the saver's detail in the message.
    if (saved.status != BackupStatus::Ok)
        return invocation.Fail(BadUsage, "The backup file " + path + " could not be written: " + saved.detail);
    return Done;
}

int Restore(const Invocation& invocation, UsbBus& bus, const RestoreOptions& options)
{
    // The file is checked before the printer is touched: a file that does not
    // load as a whole sends nothing.
    BackupRecord record;
    backup::BackupResult loaded = LoadBackupForRestore(options.file, record);
    if (loaded.status != BackupStatus::Ok)
        return BackupFileFailure(invocation, options.file, loaded);

    PrinterSession printer(bus, invocation);
    if (int found = printer.Find(); found != Done)
        return found;
    // The printer's own block length is what the send writes.
    if (int read = printer.ReadAtStartup(); read != Done)
        return read;
    const std::size_t fileLength = record.parameterBlock.size();
    const std::size_t printerLength = printer.Store().parameterBlockLength;
    // Example: a 300-byte block against a printer's 256 stops here unless --force is given; with
    // it, the last 44 bytes are cut.
    if (fileLength != printerLength && !options.force)
        return invocation.Fail(BadUsage, "the block in " + options.file + " has " + std::to_string(fileLength) +
                                             " bytes, the printer's has " + std::to_string(printerLength) +
                                             "; --force sends it anyway, zero-filled or cut to " +
                                             std::to_string(printerLength) + " bytes");
    if (options.dryRun) {
        invocation.out << "Checks passed: " << options.file << " would send " << printerLength
                       << " bytes to the printer\n";
        std::vector<uint8_t> sent = record.parameterBlock;
        sent.resize(printerLength, 0);  // zero-filled or cut, as the send does
        const auto& current = printer.Store().parameterBlock;
        // The current block is shown only up to the printer's length, so both sides of the
        // difference have the same length unless the store holds fewer bytes.
        const auto shown = static_cast<std::ptrdiff_t>(std::min(printerLength, current.size()));
        WriteRestoreDifference(invocation, options.file, std::vector<uint8_t>(current.begin(), current.begin() + shown), sent);
        return Done;
    }

    // The record is moved into the store and not used after this line; the send reads the store,
    // whose block length came from the printer.
    ApplyRecordToStore(std::move(record), printer.Store());
    invocation.Progress("Sending the block to the printer");
    if (int sent = printer.RunSend([&](MaaSession& session, const ActionContext& context) {
            return SendParameterBlock(session, printer.Store(), context);
        });
        sent != Done)
        return sent;
    invocation.out << "Sent " << printerLength << " bytes from " << options.file << " to the printer\n";
    return Done;
}

}  // namespace vantrel::cli
