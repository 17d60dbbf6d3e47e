/*
 * Runs info and show. info finds the printer and reads it before reporting, while show loads a
 * backup file; both print through Write as JSON or as text.
 */
#include "cli/ReportCommands.h"

#include "backup/BackupFile.h"
#include "cli/PrinterSession.h"
#include "cli/Report.h"
#include "cli/Vantrel.h"

namespace vantrel::cli {

using backup::BackupStatus;
using backup::BackupRecord;
using backup::LoadBackupFile;
using link::UsbBus;
namespace {
void Write(const Invocation& invocation, const Report& report, bool json)
{
    if (json)
        invocation.out << ToJson(report).dump(2) << '\n';
    else
        WriteText(invocation.out, report);
}
}  // namespace

int BackupFileFailure(const Invocation& invocation, const std::string& file, const backup::BackupResult& result)
{
    // Only OpenFailed is reported as an open failure, and every other status counts as a content
    // fault. The system detail from fileErrno is used when it is set; otherwise the loader's own
    // detail joins the text.
    const std::string what = result.status == BackupStatus::OpenFailed ? "file open fail" : "Serialize error";
    const link::FailureCause cause = link::FailureCause::FileStep(
        "load", file, result.fileErrno, result.fileErrno ? what : what + " (" + result.detail + ")");
    return invocation.Fail(BadUsage, what + ": " + file + ": " + result.detail, cause);
}

int Info(const Invocation& invocation, UsbBus& bus, bool json)
{
    PrinterSession printer(bus, invocation);
    // Find must succeed before ReadAtStartup, and a non-Done status from either is returned as the
    // command's status.
    if (int found = printer.Find(); found != Done)
        return found;
    if (int read = printer.ReadAtStartup(); read != Done)
        return read;
    Write(invocation, ReportFromStore(printer.Store(), printer.ModelText()), json);
    return Done;
}

int Show(const Invocation& invocation, const std::string& file, bool json)
{
    BackupRecord record;
    backup::BackupResult loaded = LoadBackupFile(file, record);
    if (loaded.status != BackupStatus::Ok)
        return BackupFileFailure(invocation, file, loaded);
    Write(invocation, ReportFromRecord(record), json);
    return Done;
}

}  // namespace vantrel::cli
