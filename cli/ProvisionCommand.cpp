/*
 * Provisions printers from a plan. Each printer, read at start-up by the fleet runner, is matched
 * to a plan row, and its serial, IP and gateway, and optionally its parameter block, are compared
 * with the row. Before anything is sent, the printer's backup and a row restoring its old values
 * are saved in the undo folder. After sending, the printer is read again and every planned value
 * is checked. ProvisionRun holds what the printers of one run share: the undo file names, the set
 * of matched rows under a mutex, and the tallies and log lines written by Served. Provision loads
 * the plan, opens the log, runs the fleet and prints the summary.
 */
#include "cli/ProvisionCommand.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <system_error>
#include <vector>

#include "backup/BackupDiff.h"
#include "backup/BackupFile.h"
#include "backup/ParameterBlockSend.h"
#include "cli/DiffOutput.h"
#include "cli/PrinterSession.h"
#include "cli/ProvisionPlan.h"
#include "cli/Vantrel.h"
#include "params/DirectSettingsSend.h"

namespace vantrel::cli {

using backup::BackupStatus;
using link::ActionContext;
using maa::MaaSession;
using params::ParseDottedAddress;
using store::ParameterStore;
namespace {
namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// The outcomes of provision's own, beside the fleet's failures and "skipped".
constexpr const char* Provisioned = "provisioned";
// These strings are compared in Served to tally each outcome.
constexpr const char* AlreadyAsPlanned = "already-as-planned";
constexpr const char* NotInPlan = "not-in-plan";
constexpr const char* WouldChange = "would-change";

// "20261214T075200Z" for file names, "2026-12-14T07:52:00Z" for the log.
std::string UtcTime(const char* format)
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &now);
#else
    gmtime_r(&now, &utc);
#endif
    char text[32];
    // Both formats used here fit in 32 characters with their terminator.
    std::strftime(text, sizeof text, format, &utc);
    return text;
}

std::optional<std::string> Serial(const ParameterStore& store)
{
    // An empty serial counts as none, so it compares equal to a row without a serial.
    if (!store.serialNumberValid || store.serialNumber.empty())
        return std::nullopt;
    return store.serialNumber;
}

// An address the printer gave, as the plan writes addresses; none when it gave none.
std::optional<std::string> Address(const std::string& text, bool valid)
{
    return valid ? ParseDottedAddress(text) : std::nullopt;
}

std::vector<uint8_t> PrinterBlock(const ParameterStore& store)
{
    // Only the first parameterBlockLength bytes are the printer's block; the rest of the buffer is
    // not compared.
    return {store.parameterBlock.begin(), store.parameterBlock.begin() + store.parameterBlockLength};
}

// One planned value and what the printer has of it.
struct Setting {
    // `column` lets SaveUndo write the old value into the same cell of an undo row.
    const char* name;                         // as the plan's column and the outcome name it
    std::optional<std::string> PlanRow::*column;  // its cell in a plan's row
    std::optional<std::string> planned;
    std::optional<std::string> has;
    std::optional<std::string>* sent;  // where the send takes it
    bool Differs() const { return planned && planned != has; }
};

// What a printer has of the row's settings (serial, ip, gateway).
std::vector<Setting> Settings(const PlanRow& row, const ParameterStore& store, params::DirectSettings& send)
{
    // Built in the same order every time; Serve pairs the lists from before and after the send by
    // index.
    return {{"serial", &PlanRow::serial, row.serial, Serial(store), &send.serialNumber},
            {"ip", &PlanRow::ip, row.ip, Address(store.ipAddress, store.ipAddressValid), &send.ipAddress},
            {"gateway", &PlanRow::gateway, row.gateway, Address(store.gateway, store.gatewayValid), &send.gateway}};
}

// What one run shares among its printers.
class ProvisionRun {
public:
    ProvisionRun(const Plan& plan, const ProvisionOptions& options, std::string undoFolder, std::ofstream* log)
        : plan_(plan), options_(options), undoFolder_(std::move(undoFolder)), log_(log), time_(RunName())
    {
    }

    // The fleet's command for one printer, read at start-up.
    int Serve(const Invocation& one, PrinterSession& printer, PrinterOutcome& outcome)
    {
        ParameterStore& store = printer.Store();
        std::string ambiguous;
        const PlanRow* row = plan_.Match(outcome.serial, outcome.path, ambiguous);
        // All keys are set before any early return, so every log line of a matched or unmatched
        // printer carries the same fields.
        Json& result = outcome.result = Json::object();
        result["row"] = row ? Json(row->line) : Json(nullptr);
        result["match"] = row ? Json(row->match) : Json(nullptr);
        result["serial_before"] = outcome.serial ? Json(*outcome.serial) : Json(nullptr);
        result["serial_after"] = result["serial_before"];
        result["sent"] = Json::object();
        result["checked"] = Json::array();
        result["undo"] = nullptr;
        // An ambiguous match changes nothing and is reported as bad usage.
        if (!ambiguous.empty())
            return one.Fail(BadUsage, ambiguous);
        if (!row) {
            outcome.outcome = NotInPlan;
            outcome.note = "not in the plan";
            return Done;
        }
        {
            // Recorded as soon as a row matches, even if the printer later fails, so Summary lists
            // only rows no printer reached.
            std::lock_guard lock(mutex_);
            matched_.insert(row->line);
        }
        const std::string blockName = row->block.value_or("");
        // A block of the wrong size is refused before anything is saved or sent.
        if (row->block && row->blockRecord.parameterBlock.size() != store.parameterBlockLength)
            return one.Fail(BadUsage, "the block in " + blockName + " has " +
                                          std::to_string(row->blockRecord.parameterBlock.size()) +
                                          " bytes, the printer's has " + std::to_string(store.parameterBlockLength));

        params::DirectSettings send;
        std::vector<Setting> settings = Settings(*row, store, send);
        const bool blockDiffers = row->block && row->blockRecord.parameterBlock != PrinterBlock(store);
        std::string changed;
        // Only differing values are copied into `send`, so unchanged settings are left out of the
        // send.
        for (Setting& setting : settings)
            if (setting.Differs()) {
                *setting.sent = setting.planned;
                changed += (changed.empty() ? "set " : ", ") + std::string(setting.name) + " " + *setting.planned;
            }
        if (blockDiffers)
            changed += (changed.empty() ? "" : "; ") + std::string("block from ") + blockName;
        if (changed.empty()) {
            outcome.outcome = AlreadyAsPlanned;
            outcome.note = row->Name() + ": already as planned";
            return Done;
        }
        // A dry run saves no undo and sends nothing; its body shows the differences as diff would.
        if (options_.dryRun) {
            outcome.outcome = WouldChange;
            outcome.note = row->Name() + ": would " + changed;
            outcome.body = WouldSend(settings, blockDiffers ? &*row : nullptr, store, outcome.path);
            return Done;
        }

        // Saved before any send, so a printer whose undo cannot be written keeps its values.
        if (int saved = SaveUndo(one, printer, outcome, *row, settings, blockDiffers); saved != Done)
            return saved;
        // What is sent is logged as sent: a send that fails may have arrived in part.
        if (send.serialNumber || send.ipAddress || send.gateway) {
            for (const Setting& setting : settings)
                if (*setting.sent)
                    result["sent"][setting.name] = **setting.sent;
            one.Progress("Sending the settings to the printer");
            if (int sent = printer.RunSend([&send](MaaSession& session, const ActionContext& context) {
                    return params::SendDirectSettings(session, send, context);
                });
                sent != Done)
                return sent;
        }
        if (blockDiffers) {
            result["sent"]["block"] = blockName;
            // The row's record is applied to the store first because the block is sent from the
            // store.
            backup::ApplyRecordToStore(row->blockRecord, store);
            one.Progress("Sending the block to the printer");
            if (int sent = printer.RunSend([&store](MaaSession& session, const ActionContext& context) {
                    return backup::SendParameterBlock(session, store, context);
                });
                sent != Done)
                return sent;
        }

        // Read back: every planned value, whether it was sent or not.
        if (int read = printer.ReadAtStartup(); read != Done)
            return read;
        // Settings needs somewhere to point `sent`; this target is never read.
        params::DirectSettings unused;
        const std::vector<Setting> now = Settings(*row, store, unused);
        result["serial_after"] = Serial(store) ? Json(*Serial(store)) : Json(nullptr);
        // `newSerial` is set only when the read-back serial differs from the one before.
        if (Serial(store) != outcome.serial)
            outcome.newSerial = Serial(store);
        for (std::size_t k = 0; k < now.size(); ++k) {
            if (!now[k].planned)
                continue;
            if (now[k].Differs())
                return one.Fail(PrinterFailed, std::string("the printer ") +
                                                   (now[k].has == settings[k].has ? "kept " : "has ") +
                                                   now[k].name + " " + now[k].has.value_or("(none)") + ", planned " +
                                                   *now[k].planned);
            result["checked"].push_back(now[k].name);
        }
        // The block is checked whenever the row names one, even when it already matched.
        if (row->block) {
            if (row->blockRecord.parameterBlock != PrinterBlock(store))
                return one.Fail(PrinterFailed, "the printer's block is not the one in " + blockName +
                                                   " after it was sent");
            result["checked"].push_back("block");
        }
        outcome.outcome = Provisioned;
        outcome.note = row->Name() + ": " + changed + "; checked";
        return Done;
    }

    // Each printer's outcome, in order: the log and the tallies.
    void Served(const PrinterOutcome& outcome)
    {
        const std::string& kind = outcome.outcome;
        // In a dry run, "would-change" is tallied with the done ones, and Summary then says "to
        // change".
        if (kind == Provisioned || kind == WouldChange)
            ++done_;
        else if (kind == AlreadyAsPlanned)
            ++already_;
        else if (kind == NotInPlan)
            ++notInPlan_;
        else if (kind != SkippedOutcome)
            ++failed_;
        if (!log_)
            return;
        Json line = Json::object();
        line["time"] = UtcTime("%Y-%m-%dT%H:%M:%SZ");
        line["path"] = outcome.path;
        line["serial_before"] = outcome.serial ? Json(*outcome.serial) : Json(nullptr);
        line["serial_after"] = line["serial_before"];
        // Keys from Serve's result override the defaults above. Outcome and cause are written
        // afterwards, so the fleet's values win.
        if (outcome.result.is_object())
            for (const auto& [key, value] : outcome.result.items())
                line[key] = value;
        line["outcome"] = outcome.outcome;
        line["cause"] = outcome.cause.empty() ? Json(nullptr) : Json(outcome.cause);
        if (outcome.outcome == SkippedOutcome)
            line["note"] = outcome.note;
        *log_ << line.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n' << std::flush;
    }

    // "provision: 2 done, 1 already as planned, 0 failed, 1 not in the plan; rows no printer matched: 5 (X)"
    std::string Summary() const
    {
        std::string rows;
        // A row counts as matched by its line number in the plan.
        for (const PlanRow& row : plan_.rows)
            if (!matched_.count(row.line))
                rows += (rows.empty() ? "" : ", ") + row.Name();
        return "provision: " + std::to_string(done_) + (options_.dryRun ? " to change, " : " done, ") +
               std::to_string(already_) + " already as planned, " + std::to_string(failed_) + " failed, " +
               std::to_string(notInPlan_) + " not in the plan; rows no printer matched: " +
               (rows.empty() ? "none" : rows);
    }

private:
    // The time of the run, made unique in the undo folder ("-2" added to a
    // name an earlier run of the same second has).
    std::string RunName() const
    {
        const std::string time = UtcTime("%Y%m%dT%H%M%SZ");
        std::string name = time;
        std::error_code error;
        // E.g. an existing undo plan for "20261214T075200Z" makes the name "20261214T075200Z-2",
        // then "-3". An error from exists ends the search with the current name.
        for (int n = 2; fs::exists(fs::path(undoFolder_) / (UndoPlanPrefix + name + ".csv"), error); ++n)
            name = time + "-" + std::to_string(n);
        return name;
    }

    // What the printer has, saved before it is changed: its backup, and its
    // row of the undo plan. A printer whose undo is not saved is not changed.
    int SaveUndo(const Invocation& one, PrinterSession& printer, PrinterOutcome& outcome, const PlanRow& row,
                 const std::vector<Setting>& settings, bool blockDiffers)
    {
        std::error_code error;
        fs::create_directories(undoFolder_, error);
        // is_directory is checked instead of the create result, so an existing folder is accepted.
        if (!fs::is_directory(undoFolder_))
            return one.Fail(BadUsage, "the undo folder " + undoFolder_ + " could not be made" +
                                          (error ? ": " + error.message() : std::string()),
                            link::FailureCause::FileStep("undo folder", undoFolder_, error.value(), error.message()));
        std::string stem = fs::path(outcome.fileName).stem().string();
        // E.g. a file name with stem "p1" gives "p1-20261214T075200Z.bk" in the undo folder.
        const std::string backupName = stem + "-" + time_ + ".bk";
        const std::string backupPath = (fs::path(undoFolder_) / backupName).string();
        backup::BackupResult saved = backup::SaveBackupFileSafely(backupPath, backup::RecordFromStore(printer.Store()));
        if (saved.status != BackupStatus::Ok)
            return one.Fail(BadUsage, "the undo backup " + backupPath + " could not be written: " + saved.detail,
                            link::FailureCause::FileStep("undo backup", backupPath, saved.fileErrno, saved.detail));

        PlanRow undo;
        // When the row sets a serial, the printer has that serial after provisioning, so the undo
        // row matches on it. Otherwise it matches the serial before, or the path when there is
        // none.
        undo.match = row.serial ? *row.serial : outcome.serial.value_or(outcome.path);
        for (const Setting& setting : settings)
            if (setting.Differs())
                undo.*setting.column = setting.has;
        if (blockDiffers)
            undo.block = backupName;
        const std::string undoPlan = (fs::path(undoFolder_) / (UndoPlanPrefix + time_ + ".csv")).string();
        // The existence check and the append share one lock, so the line PlanLine gives without a
        // row is written only once, at the start of a new file.
        std::lock_guard lock(mutex_);
        const bool fresh = !fs::exists(undoPlan, error);
        std::ofstream file(undoPlan, std::ios::app | std::ios::binary);
        file << (fresh ? PlanLine(nullptr) : std::string()) << PlanLine(&undo) << std::flush;
        if (!file)
            return one.Fail(BadUsage, "the undo plan " + undoPlan + " could not be written: " + std::strerror(errno),
                            link::FailureCause::FileStep("undo plan", undoPlan, errno, std::strerror(errno)));
        outcome.result["undo"] = undoPlan;
        return Done;
    }

    // The printer's values and block against what it would be sent, as diff shows them.
    static std::string WouldSend(const std::vector<Setting>& settings, const PlanRow* block,
                                 const ParameterStore& store, const std::string& path)
    {
        std::ostringstream body;
        for (const Setting& setting : settings)
            if (setting.Differs())
                body << "-" << setting.name << " " << setting.has.value_or("(none)") << "\n+" << setting.name << " "
                     << *setting.planned << '\n';
        if (block) {
            backup::BackupDiff diff;
            diff.block = backup::CompareBlocks(PrinterBlock(store), block->blockRecord.parameterBlock);
            WriteDiffText(body, diff, {"printer " + path, *block->block});
        }
        return body.str();
    }

    // References to Provision's locals, which outlive the run.
    const Plan& plan_;
    const ProvisionOptions& options_;
    const std::string undoFolder_;
    std::ofstream* log_;
    const std::string time_;  // of the run, in the undo files' names
    std::mutex mutex_;        // over the undo plan and the rows matched
    std::set<unsigned> matched_;
    // Written by Served only, which the fleet calls one outcome after another.
    int done_ = 0, already_ = 0, failed_ = 0, notInPlan_ = 0;
};
}  // namespace

int Provision(const Invocation& invocation, link::UsbBus& bus, const ProvisionOptions& options, FleetRun run)
{
    Plan plan;
    // A refused plan stops everything before any printer is opened.
    if (std::string fault = LoadPlan(options.plan, plan); !fault.empty())
        return invocation.Fail(BadUsage, "the plan is refused: " + fault);
    std::ofstream log;
    if (options.logFile) {
        // Appended, so several runs can share one log.
        log.open(*options.logFile, std::ios::app | std::ios::binary);
        if (!log)
            return invocation.Fail(BadUsage, "the log " + *options.logFile + " cannot be opened: " +
                                                 std::strerror(errno));
    }
    const std::string undoFolder =
        options.undoFolder.value_or((fs::path(plan.folder) / "provision-undo").string());
    ProvisionRun provision(plan, options, undoFolder, options.logFile ? &log : nullptr);
    // Without `all`, the runner works on a single printer.
    run.single = !options.all;
    run.served = [&provision](const PrinterOutcome& outcome) { provision.Served(outcome); };
    const int status = ForEachPrinter(invocation, bus, options.json, "provision", run,
                                      [&provision](const Invocation& one, PrinterSession& printer,
                                                   PrinterOutcome& outcome) {
                                          return provision.Serve(one, printer, outcome);
                                      });
    (options.json ? invocation.err : invocation.out) << provision.Summary() << '\n' << std::flush;
    return status;
}

}  // namespace vantrel::cli
