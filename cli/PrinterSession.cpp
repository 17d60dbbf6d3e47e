#include "cli/PrinterSession.h"

#include <algorithm>

#include "cli/Vantrel.h"
#include "link/DeviceLibrary.h"
#include "link/MessageSink.h"

namespace vantrel {
namespace {
// The probe's message box texts, kept for the error message.
class CollectedMessages : public MessageSink {
public:
    void ShowMessage(const std::string& text) override { texts.push_back(text); }
    std::vector<std::string> texts;
};

// The fixed failure texts are framed by line breaks and blanks.
std::string Trimmed(const std::string& text)
{
    const char* blanks = " \r\n\t";
    std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}
}  // namespace

PrinterSession::PrinterSession(UsbBus& bus, const Invocation& invocation)
    : invocation_(invocation),
      bus_(bus),
      chosen_(bus, invocation.printer),
      transport_(chosen_, store_, invocation.LinkDiagnostics()),
      session_(transport_, store_),
      queries_(session_, store_)
{
}

int PrinterSession::Find()
{
    std::vector<PrinterInterfaceInfo> present;
    if (bus_.ListPrinterInterfaces(present) != UsbOk || present.empty())
        return invocation_.Fail(NoPrinter, "no printer found");
    if (invocation_.printer &&
        std::none_of(present.begin(), present.end(),
                     [this](const PrinterInterfaceInfo& info) { return info.path == *invocation_.printer; }))
        return invocation_.Fail(NoPrinter, "no printer at " + *invocation_.printer + " (vantrel list shows the paths)");

    CollectedMessages messages;
    DeviceLibrary library([this] { return std::make_unique<ChosenPrinterBus>(chosen_, std::nullopt); }, messages,
                          store_, invocation_.LinkDiagnostics());
    int32_t probed = library.LoadDeviceLibrary() ? library.ProbePrinter() : -1;
    library.UnloadDeviceLibrary();
    if (probed != 0) {
        std::string what = invocation_.printer ? "the printer at " + *invocation_.printer + " could not be opened"
                                               : "no printer could be opened";
        return invocation_.Fail(NoPrinter, what + " (busy, or no permission: vantrel list tells)");
    }
    return Done;
}

int PrinterSession::Checked(const std::function<void(const StepObserver&)>& steps)
{
    std::string failedStep;
    std::string failure;
    store_.MaaMessage.clear();
    steps([&](std::string_view step) {
        if (failedStep.empty() && IsFailureText(store_.MaaMessage)) {
            failedStep = step;
            failure = store_.MaaMessage;
        }
        store_.MaaMessage.clear();
    });
    if (failedStep.empty())
        return Done;
    return invocation_.Fail(PrinterFailed, failedStep + " failed: " + Trimmed(failure));
}

int PrinterSession::ReadAtStartup()
{
    invocation_.Progress("It takes a few minutes. Please wait.");
    return Checked([this](const StepObserver& observe) { queries_.ReadAtStartup(observe); });
}

int PrinterSession::Run(const std::function<void(MaaSession&, const StepObserver&)>& session)
{
    return Checked([&](const StepObserver& observe) { session(session_, observe); });
}

}  // namespace vantrel
