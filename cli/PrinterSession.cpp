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
      transport_(chosen_, store_.MaaMessage, invocation.LinkDiagnostics()),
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
    DeviceLibrary library(&chosen_, messages, store_.DeviceId, invocation_.LinkDiagnostics());
    int32_t probed = library.LoadDeviceLibrary() ? library.ProbePrinter() : -1;
    library.UnloadDeviceLibrary();
    if (probed != 0) {
        std::string what = invocation_.printer ? "the printer at " + *invocation_.printer + " could not be opened"
                                               : "no printer could be opened";
        return invocation_.Fail(NoPrinter, what + " (busy, or no permission: vantrel list tells)");
    }
    return Done;
}

namespace {
// Follows an action's steps and keeps the first one that failed, with its text.
class FailedStep final : public ActionProgress {
public:
    explicit FailedStep(const MaaSession& session) : session_(session), failures_(session.FailureCount()) {}
    void StepStarted(int, int, const std::string& text) override
    {
        Close();
        current_ = text;
    }
    void LinesRead(std::size_t) override {}
    // The step that ran last has ended.
    void Close()
    {
        if (session_.FailureCount() != failures_ && step.empty()) {
            step = current_;
            failure = session_.LastFailureText();
        }
        failures_ = session_.FailureCount();
    }

    std::string step;
    std::string failure;

private:
    const MaaSession& session_;
    int failures_;
    std::string current_;
};
}  // namespace

int PrinterSession::Checked(const std::function<void(const ActionContext&)>& action)
{
    FailedStep failed(session_);
    action(ActionContext{&failed, nullptr});
    failed.Close();
    if (failed.step.empty())
        return Done;
    return invocation_.Fail(PrinterFailed, failed.step + " failed: " + Trimmed(failed.failure));
}

int PrinterSession::ReadAtStartup()
{
    invocation_.Progress("It takes a few minutes. Please wait.");
    return Checked([this](const ActionContext& context) { queries_.ReadAtStartup(context); });
}

int PrinterSession::Run(const std::function<void(MaaSession&, const ActionContext&)>& action)
{
    return Checked([&](const ActionContext& context) { action(session_, context); });
}

}  // namespace vantrel
