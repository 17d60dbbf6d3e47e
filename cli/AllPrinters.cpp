#include "cli/AllPrinters.h"

#include <algorithm>
#include <sstream>
#include <vector>

#include "cli/PrinterSession.h"
#include "cli/Report.h"
#include "cli/Vantrel.h"

namespace vantrel::cli {

using link::PrinterInterfaceInfo;
using link::UsbBus;
using link::UsbOk;
using store::ParameterStore;
namespace {
constexpr std::string_view FailurePrefix = "vantrel: ";

const char* OutcomeName(int status)
{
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
// the cause; anything else (the link's trace) goes on to standard error.
std::string TakeCause(const std::string& written, std::ostream& err)
{
    std::string cause;
    std::istringstream lines(written);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(FailurePrefix, 0) == 0)
            cause = line.substr(FailurePrefix.size());
        else if (!cause.empty() && (line.rfind("  text:", 0) == 0 || line.rfind("  cause:", 0) == 0))
            cause += "; " + line.substr(2);  // a failed action's text and cause lines
        else
            err << line << '\n';
    }
    return cause;
}

PrinterOutcome RunOne(const Invocation& invocation, UsbBus& bus, const std::string& path,
                      const PrinterCommand& command)
{
    PrinterOutcome outcome;
    outcome.path = path;
    std::ostringstream out, err;
    Invocation one{path, invocation.trace, false, out, err};
    one.recording = invocation.recording;
    PrinterSession printer(bus, one);
    int status = printer.Find();
    if (status == Done) {
        status = printer.ReadAtStartup();
        const ParameterStore& store = printer.Store();
        if (store.serialNumberValid && !store.serialNumber.empty())
            outcome.serial = store.serialNumber;
        outcome.model = printer.ModelText();
    }
    if (status == Done)
        status = command(one, printer, outcome);
    outcome.status = status;
    if (outcome.outcome.empty())
        outcome.outcome = OutcomeName(status);
    std::string cause = TakeCause(err.str(), invocation.err);
    if (outcome.cause.empty())
        outcome.cause = cause;
    return outcome;
}

void WriteLine(const Invocation& invocation, const PrinterOutcome& outcome)
{
    std::ostream& out = invocation.out;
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
    if (!outcome.result.is_null())
        json[resultKey] = outcome.result;
    return json;
}
}  // namespace

int ForEachPrinter(const Invocation& invocation, UsbBus& bus, bool json, const std::string& resultKey,
                   const PrinterCommand& command)
{
    std::vector<PrinterInterfaceInfo> present;
    const link::UsbResult listed = bus.ListPrinterInterfaces(present);
    if (listed != UsbOk)
        present.clear();
    if (present.empty())  // with --json the failure's object is the one value on standard output
        return invocation.Fail(NoPrinter, "no printer found", NoPrinterCause(listed, present, std::nullopt));

    int worst = Done;
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (std::size_t k = 0; k < present.size(); ++k) {
        invocation.Progress("Printer " + std::to_string(k + 1) + " of " + std::to_string(present.size()) + ": " +
                            present[k].path);
        PrinterOutcome outcome = RunOne(invocation, bus, present[k].path, command);
        worst = std::max(worst, outcome.status);
        if (!outcome.cause.empty())
            invocation.err << FailurePrefix << outcome.path << ": " << outcome.cause << '\n' << std::flush;
        if (json)
            array.push_back(ToJson(outcome, resultKey));
        else
            WriteLine(invocation, outcome);
    }
    if (json)
        invocation.out << array.dump(2) << '\n';
    return worst;
}

}  // namespace vantrel::cli
