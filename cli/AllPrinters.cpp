#include "cli/AllPrinters.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "cli/BackupNames.h"
#include "cli/ListCommand.h"
#include "cli/PrinterSession.h"
#include "cli/Report.h"
#include "cli/Vantrel.h"
#include "cli/WatchCommands.h"
#include "link/PrinterWatcher.h"
#include "link/SharedBus.h"

namespace vantrel::cli {

using link::PrinterEvent;
using link::PrinterInterfaceInfo;
using link::PrinterWatcher;
using link::SharedBus;
using link::UsbBus;
using link::UsbOk;
using store::ParameterStore;
namespace {
constexpr std::string_view FailurePrefix = "vantrel: ";

// The outcome's label for a printer's exit status and the failure under it.
const char* OutcomeName(int status, const link::FailureCause& failure)
{
    if (failure.PrinterBusy())
        return "busy";
    switch (status) {
    case Done:
        return "ok";
    case PrinterFailed:
        return "failed";
    case BadUsage:
        return "file-error";
    case NoPermission:
        return "no-permission";
    default:
        return "no-printer";
    }
}

// What a printer's commands wrote on standard error: their failure lines are
// the cause; anything else (the link's trace) is kept in `other`, for
// standard error.
std::string TakeCause(const std::string& written, std::string& other)
{
    std::string cause;
    std::istringstream lines(written);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(FailurePrefix, 0) == 0)
            cause = line.substr(FailurePrefix.size());
        else if (!cause.empty() && (line.rfind("  text:", 0) == 0 || line.rfind("  cause:", 0) == 0))
            cause += "; " + line.substr(2);  // a failed action's text and cause lines
        else
            other += line + '\n';
    }
    return cause;
}

void WriteLine(std::ostream& out, const PrinterOutcome& outcome)
{
    out << outcome.path << "  " << outcome.serial.value_or("-") << "  " << (outcome.model.empty() ? "-" : outcome.model)
        << "  " << outcome.outcome;
    if (!outcome.cause.empty())
        out << ": " << outcome.cause;
    else if (!outcome.note.empty())
        out << ": " << outcome.note;
    out << '\n' << outcome.body;
}

nlohmann::ordered_json TextOrNull(const std::string& text)
{
    return text.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(Latin1ToUtf8(text));
}

nlohmann::ordered_json ToJson(const PrinterOutcome& outcome, const std::string& resultKey)
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["path"] = outcome.path;
    json["serial_number"] = TextOrNull(outcome.serial.value_or(""));
    json["model"] = TextOrNull(outcome.model);
    json["outcome"] = outcome.outcome;
    json["cause"] = TextOrNull(outcome.cause);
    if (outcome.outcome == SkippedOutcome)
        json["note"] = outcome.note;
    if (!outcome.result.is_null())
        json[resultKey] = outcome.result;
    return json;
}

// The printers of one run and the workers that serve them: the printers wait
// in the order they came, each has its turn to be named (so that the names
// are those of one after another), and their outcomes are written in that
// order, each whole.
class Fleet {
public:
    Fleet(const Invocation& invocation, bool json, const std::string& resultKey, const FleetRun& run,
          const PrinterCommand& command, std::size_t present)
        : invocation_(invocation), json_(json), resultKey_(resultKey), run_(run), command_(command), present_(present)
    {
    }

    // One more printer to serve; none once closed.
    void Add(const std::string& path)
    {
        {
            std::lock_guard lock(mutex_);
            if (closed_)
                return;
            waiting_.push_back(Job{added_++, path});
        }
        changed_.notify_all();
    }
    // No more printers; `leaveWaiting`: the ones not begun are left.
    void Close(bool leaveWaiting)
    {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
            if (leaveWaiting)
                waiting_.clear();
        }
        changed_.notify_all();
    }
    // Serves printers on `bus` until the fleet is closed and none waits.
    void Work(UsbBus& bus)
    {
        for (Job job; Take(job);) {
            std::optional<PrinterOutcome> outcome = Serve(bus, job);
            Emit(job.index, std::move(outcome));
        }
    }
    // Returns once `stop` asks (never without one).
    void AwaitStop(StopRequest* stop)
    {
        if (stop)
            stop->OnRequest([this] {
                {
                    std::lock_guard lock(mutex_);
                    stopped_ = true;
                }
                changed_.notify_all();
            });
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return stopped_; });
        lock.unlock();
        if (stop)
            stop->OnRequest(nullptr);
    }
    // Writes on the program's streams beside the workers' outcomes.
    void Say(const std::function<void()>& write)
    {
        std::lock_guard lock(outMutex_);
        write();
    }
    // Once every worker ended: the JSON array, and the worst status of the
    // lines written.
    int Finish()
    {
        if (json_ && !run_.watch)
            invocation_.out << (run_.single && array_.size() == 1 ? array_[0] : array_).dump(2) << '\n';
        return worst_;
    }

private:
    struct Job {
        std::size_t index = 0;
        std::string path;
    };

    bool Take(Job& job)
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !waiting_.empty() || closed_; });
        if (waiting_.empty())
            return false;
        job = std::move(waiting_.front());
        waiting_.pop_front();
        lock.unlock();
        const std::string count = job.index < present_ ? " of " + std::to_string(present_) : std::string();
        if (!run_.single)
            Say([&] { invocation_.Progress("Printer " + std::to_string(job.index + 1) + count + ": " + job.path); });
        return true;
    }

    // The printer's outcome.
    std::optional<PrinterOutcome> Serve(UsbBus& bus, const Job& job)
    {
        PrinterOutcome outcome;
        outcome.path = job.path;
        std::ostringstream out, err;
        Invocation one = invocation_.ForPrinter(job.path, out, err);
        if (run_.single)
            one.printer = invocation_.printer;  // the run's choice, or the first that opens
        if (invocation_.progressLine)  // the run's progress line, naming the printer, beside the outcomes
            one.progressLine = [this, path = job.path](const std::string& text) {
                Say([&] { invocation_.progressLine(text.empty() || run_.single ? text : path + ": " + text); });
            };
        link::FailureCause failure;
        one.failureSeen = &failure;
        PrinterSession printer(bus, one);
        int status = printer.Find();
        if (run_.single && !printer.Path().empty())
            outcome.path = printer.Path();
        if (status == Done) {
            status = printer.ReadAtStartup();
            const ParameterStore& store = printer.Store();
            if (store.serialNumberValid && !store.serialNumber.empty())
                outcome.serial = store.serialNumber;
            outcome.model = printer.ModelText();
        }
        if (std::string servedAt = TakeTurn(job.index, status == Done, outcome); !servedAt.empty()) {
            outcome.outcome = SkippedOutcome;
            outcome.note = "already served in this run (the same serial number as " + servedAt + ")";
            return outcome;
        }
        if (status == Done) {
            try {
                status = command_(one, printer, outcome);
            } catch (const std::exception& error) {
                status = one.Fail(PrinterFailed, error.what());
            }
        }
        outcome.status = status;
        if (status != Done && run_.watch && outcome.serial)
            AllowAnotherTry(outcome);
        if (status == Done && run_.watch && outcome.newSerial) {
            std::lock_guard lock(mutex_);
            served_.try_emplace(*outcome.newSerial, outcome.path);
        }
        if (outcome.outcome.empty())
            outcome.outcome = OutcomeName(status, failure);
        std::string cause = TakeCause(err.str(), outcome.traced);
        if (outcome.cause.empty())
            outcome.cause = cause;
        return outcome;
    }

    // Waits for the printers before this one to be named, then names it
    // (`read`: it was); when a watch served its serial number already,
    // returns the path it was served at.
    std::string TakeTurn(std::size_t index, bool read, PrinterOutcome& outcome)
    {
        std::string servedAt;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return turn_ == index; });
            const bool watched = read && run_.watch && outcome.serial;
            if (auto [at, added] = watched ? served_.try_emplace(*outcome.serial, outcome.path)
                                           : std::pair{served_.end(), true};
                !added)
                servedAt = at->second;
            else if (read)
                outcome.fileName = names_.Next(outcome.serial, outcome.path);
            ++turn_;
        }
        changed_.notify_all();
        return servedAt;
    }

    // A printer that failed is served again when it is plugged in again,
    // under the name it would have had.
    void AllowAnotherTry(const PrinterOutcome& outcome)
    {
        std::lock_guard lock(mutex_);
        served_.erase(*outcome.serial);
        names_.GiveBack(outcome.fileName);
    }

    void Emit(std::size_t index, std::optional<PrinterOutcome> outcome)
    {
        std::lock_guard lock(outMutex_);
        done_.emplace(index, std::move(outcome));
        for (auto next = done_.find(written_); next != done_.end(); next = done_.find(++written_)) {
            if (next->second)
                Write(*next->second);
            done_.erase(next);
        }
    }

    void Write(const PrinterOutcome& outcome)
    {
        worst_ = std::max(worst_, outcome.status);
        if (invocation_.progressLine)
            invocation_.progressLine({});
        invocation_.err << outcome.traced;
        if (!outcome.cause.empty())
            invocation_.err << FailurePrefix << outcome.path << ": " << outcome.cause << '\n';
        invocation_.err << std::flush;
        if (!json_)
            WriteLine(invocation_.out, outcome);
        else if (run_.watch)
            invocation_.out << ToJson(outcome, resultKey_).dump() << '\n';
        else
            array_.push_back(ToJson(outcome, resultKey_));
        invocation_.out << std::flush;
        if (run_.served)
            run_.served(outcome);
    }

    const Invocation& invocation_;
    const bool json_;
    const std::string& resultKey_;
    const FleetRun& run_;
    const PrinterCommand& command_;
    const std::size_t present_;  // the printers present at the start

    std::mutex mutex_;  // over the waiting printers, the turns and the stop
    std::condition_variable changed_;
    std::deque<Job> waiting_;
    std::size_t added_ = 0;
    bool closed_ = false;
    bool stopped_ = false;
    std::size_t turn_ = 0;  // the printer to be named next
    BackupNames names_;
    std::map<std::string, std::string> served_;  // a watch's serial numbers, and where each was served

    std::mutex outMutex_;  // over the program's streams and what follows
    std::map<std::size_t, std::optional<PrinterOutcome>> done_;  // outcomes waiting for those before them
    std::size_t written_ = 0;
    nlohmann::ordered_json array_ = nlohmann::ordered_json::array();
    int worst_ = Done;
};

// Serves each printer plugged in until `stop`, beside the workers.
void Watch(const Invocation& invocation, bool json, Fleet& fleet, SharedBus& shared,
           const std::vector<PrinterInterfaceInfo>& present, StopRequest* stop)
{
    std::vector<link::KnownPrinter> known;
    for (const PrinterInterfaceInfo& info : present)
        known.push_back({info, {}});
    std::unique_ptr<UsbBus> view = shared.View();
    CollectedMessages messages;
    link::ConnectionSettings settings = invocation.Connection(false);
    if (settings.trace)  // the watcher's trace lines, each whole beside the workers' lines
        settings.trace = [&fleet, trace = settings.trace](const std::string& line) { fleet.Say([&] { trace(line); }); };
    link::PrinterConnection connection(view.get(), messages, std::move(settings));
    PrinterWatcher watcher(connection.Bus());
    watcher.Start(std::move(known), [&](const PrinterEvent& event) {
        if (event.kind == PrinterEvent::Kind::Arrived)
            fleet.Add(event.printer.path);
        else if (event.kind == PrinterEvent::Kind::SearchFailed)
            fleet.Say([&] { PrintEvent(invocation, event, json); });
    });
    fleet.AwaitStop(stop);
    watcher.Stop();
}
}  // namespace

int ForEachPrinter(const Invocation& invocation, UsbBus& bus, bool json, const std::string& resultKey,
                   const FleetRun& run, const PrinterCommand& command)
{
    std::vector<PrinterInterfaceInfo> present;
    const link::UsbResult listed = bus.ListPrinterInterfaces(present);
    if (listed != UsbOk)
        present.clear();  // a watch's own first look says the search failed
    if (present.empty() && !run.watch)  // with --json the failure's object is the one value on standard output
        return invocation.Fail(NoPrinter, "no printer found",
                               NoPrinterCause(listed, present, run.single ? invocation.printer : std::nullopt));

    if (run.single) {  // the printer the run chooses, on the program's bus
        present.resize(1);
        present[0].path = invocation.printer.value_or(present[0].path);
    }
    Fleet fleet(invocation, json, resultKey, run, command, run.single ? 0 : present.size());
    for (const PrinterInterfaceInfo& info : present)
        fleet.Add(info.path);
    if (!run.watch)
        fleet.Close(false);
    const std::size_t workers = run.watch ? run.jobs : std::min<std::size_t>(run.jobs, present.size());
    if (workers <= 1 && !run.watch) {
        fleet.Work(bus);
        return fleet.Finish();
    }
    SharedBus shared(bus);
    std::vector<std::unique_ptr<UsbBus>> views;
    std::vector<std::thread> threads;
    for (std::size_t k = 0; k < std::max<std::size_t>(workers, 1); ++k) {
        views.push_back(shared.View());
        threads.emplace_back([&fleet, &view = *views.back()] { fleet.Work(view); });
    }
    if (run.watch) {
        Watch(invocation, json, fleet, shared, present, run.stop);
        fleet.Close(true);
    }
    for (std::thread& thread : threads)
        thread.join();
    return fleet.Finish();
}

}  // namespace vantrel::cli
