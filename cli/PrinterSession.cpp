#include "cli/PrinterSession.h"

#include <algorithm>

#include "cli/Vantrel.h"

namespace vantrel::cli {

using link::ActionContext;
using link::ActionOutcome;
using link::DeviceLibrary;
using link::PrinterInterfaceInfo;
using link::UsbBus;
using link::UsbOk;
using maa::MaaSession;

PrinterSession::PrinterSession(UsbBus& bus, const Invocation& invocation)
    : invocation_(invocation),
      connection_(&bus, store_.DeviceId, store_.MaaMessage, messages_, invocation.Connection()),
      session_(connection_.Transport(), store_),
      queries_(session_, store_)
{
}

int PrinterSession::Find()
{
    std::vector<PrinterInterfaceInfo> present;
    if (connection_.Bus().ListEveryPrinterInterface(present) != UsbOk || present.empty())
        return invocation_.Fail(NoPrinter, "no printer found");
    if (invocation_.printer &&
        std::none_of(present.begin(), present.end(),
                     [this](const PrinterInterfaceInfo& info) { return info.path == *invocation_.printer; }))
        return invocation_.Fail(NoPrinter, "no printer at " + *invocation_.printer + " (vantrel list shows the paths)");

    DeviceLibrary& library = connection_.Library();
    ActionOutcome probed = library.LoadDeviceLibrary() ? library.Probe() : ActionOutcome{};
    library.UnloadDeviceLibrary();
    if (probed.Failed()) {
        std::string what = invocation_.printer ? "the printer at " + *invocation_.printer + " could not be opened"
                                               : "no printer could be opened";
        return invocation_.Failed(probed, what + " (busy, or no permission: vantrel list tells)");
    }
    return Done;
}

int PrinterSession::ReadAtStartup()
{
    invocation_.Progress("It takes a few minutes. Please wait.");
    return Run([this](MaaSession&, const ActionContext& context) { return queries_.ReadAtStartup(context); });
}

int PrinterSession::Run(const std::function<ActionOutcome(MaaSession&, const ActionContext&)>& action)
{
    // The command line reports the first failure only, so it ends the action there.
    ActionContext context;
    context.stopAtFirstFailure = true;
    ActionOutcome outcome = action(session_, context);
    if (outcome.Complete())
        return Done;
    return invocation_.Failed(outcome);
}

}  // namespace vantrel::cli
