/*
 * Opens one printer for one command and runs the core's printer actions on it. The constructor
 * builds the message collector, connection, protocol session and information queries in member
 * order, each from the one before. Find must come first: it checks that the bus search found the
 * chosen path, or any printer, and probes it, leaving the device ID in the store. Run and RunSend
 * then run an action with busy waiting, stop it at the first failure, drive the optional progress
 * line, and turn a failed outcome into the command's status and message.
 */
#include "cli/PrinterSession.h"

#include <algorithm>

#include "cli/Vantrel.h"

namespace vantrel::cli {

using link::ActionContext;
using link::ActionOutcome;
using link::DeviceLibrary;
using link::FailureCause;
using link::PrinterInterfaceInfo;
using link::UsbBus;
using link::UsbOk;
using link::UsbResult;
using maa::MaaSession;

FailureCause NoPrinterCause(UsbResult listed, const std::vector<PrinterInterfaceInfo>& present,
                            const std::optional<std::string>& chosen)
{
    // A failed search is reported as that USB failure, whatever `present` holds.
    if (listed != UsbOk)
        return FailureCause::UsbRequest("device search", {}, listed);
    const std::string path = chosen.value_or("");
    if (present.empty())
        return FailureCause::NoPrinterFound("the device search found no printer interface", path);
    // E.g. "the device search looked for usb:1-2:1.0 and found only usb:1-3:1.0, usb:1-4:1.0".
    std::string detail = "the device search looked for " + path + " and found only";
    for (std::size_t i = 0; i < present.size(); ++i)
        detail += (i ? ", " : " ") + present[i].path;
    return FailureCause::NoPrinterFound(detail, path);
}

// Members are initialised in declaration order: messages_ before connection_, connection_ before
// session_ (its transport), session_ and store_ before queries_. Reordering the declarations in
// the header would hand out objects not yet built.
PrinterSession::PrinterSession(UsbBus& bus, const Invocation& invocation)
    : invocation_(invocation),
      connection_(&bus, messages_, invocation.Connection()),
      session_(connection_.Transport()),
      queries_(session_, store_)
{
}

int PrinterSession::Find()
{
    std::vector<PrinterInterfaceInfo> present;
    const UsbResult listed = connection_.Bus().ListEveryPrinterInterface(present);
    if (listed != UsbOk)
        present.clear();
    // A failed search clears the list, so it lands here with the USB failure as its cause.
    if (present.empty())
        return invocation_.Fail(NoPrinter, "no printer found", NoPrinterCause(listed, present, invocation_.printer));
    if (invocation_.printer &&
        std::none_of(present.begin(), present.end(),
                     [this](const PrinterInterfaceInfo& info) { return info.path == *invocation_.printer; }))
        return invocation_.Fail(NoPrinter, "no printer at " + *invocation_.printer + " (vantrel list shows the paths)",
                                NoPrinterCause(listed, present, invocation_.printer));

    DeviceLibrary& library = connection_.Library();
    ActionOutcome probed;
    if (library.Initialise())
        probed = link::RunWaitingWhileBusy([&library] { return library.Probe(); }, invocation_.BusyWaiting());
    library.Shutdown();
    // Copied even when the probe failed, so the store holds whatever ID the library has.
    store_.deviceId = library.DeviceId();
    if (probed.Failed()) {
        std::string what = invocation_.printer ? "the printer at " + *invocation_.printer + " could not be opened"
                                               : "no printer could be opened";
        return invocation_.Failed(probed, what + " (busy, or no permission: vantrel list tells)");
    }
    return Done;
}

std::string PrinterSession::Path()
{
    const auto& probed = connection_.Library().ProbedPrinter();
    return probed ? probed->path : std::string();
}

int PrinterSession::ReadAtStartup()
{
    invocation_.Progress("It takes a few minutes. Please wait.");
    return Run([this](MaaSession&, const ActionContext& context) { return queries_.ReadAtStartup(context); });
}

int PrinterSession::Run(const std::function<ActionOutcome(MaaSession&, const ActionContext&)>& action)
{
    return Run(action, nullptr);
}

int PrinterSession::RunSend(const std::function<params::SendOutcome(MaaSession&, const ActionContext&)>& send)
{
    params::SendOutcome sent;
    // The lambda keeps the whole SendOutcome and gives Run only its action. Run then reads
    // `sent.notApplied` after the action ends; `sent` outlives that call. If the action is run
    // again while busy, `sent` holds the last run.
    return Run(
        [&](MaaSession& session, const ActionContext& context) {
            sent = send(session, context);
            return sent.action;
        },
        &sent.notApplied);
}

int PrinterSession::Run(const std::function<ActionOutcome(MaaSession&, const ActionContext&)>& action,
                        const std::vector<std::string>* notApplied)
{
    // The command line reports the first failure only, so it ends the action there.
    ActionContext context;
    context.stopAtFirstFailure = true;
    // Built even without a progress sink, but attached to the context only when there is one.
    ActionProgressLine line(invocation_.progressLine);
    if (invocation_.progressLine)
        context.progress = &line;
    ActionOutcome outcome =
        link::RunWaitingWhileBusy([&] { return action(session_, context); }, invocation_.BusyWaiting());
    if (invocation_.progressLine)
        invocation_.progressLine({});
    if (outcome.Complete())
        return Done;
    return invocation_.Failed(outcome, {}, notApplied ? *notApplied : std::vector<std::string>{});
}

}  // namespace vantrel::cli
