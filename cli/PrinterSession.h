#pragma once
// One printer for one command: the connection (built as the window program
// builds it: the chosen path, or the first printer that opens), the probe for
// the device identification, and the core's actions on it, each ending at its
// first failed step, which the command reports with its cause.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/Invocation.h"
#include "link/MessageSink.h"
#include "link/PrinterConnection.h"
#include "maa/MaaSession.h"
#include "params/InformationQueries.h"
#include "params/SendOutcome.h"
#include "store/ParameterStore.h"

namespace vantrel::cli {

// The probe's message box texts, kept for the error message.
class CollectedMessages : public link::MessageSink {
public:
    void ShowMessage(const std::string& text) override { texts.push_back(text); }
    std::vector<std::string> texts;
};

// Why the device search gave no printer: what it looked for (the chosen
// path, or any printer interface) and what it found instead; a device search
// that failed (`listed`) is a USB failure of that search.
link::FailureCause NoPrinterCause(link::UsbResult listed, const std::vector<link::PrinterInterfaceInfo>& present,
                                  const std::optional<std::string>& chosen);

class PrinterSession {
public:
    // `bus` is the program's, borrowed for the command.
    PrinterSession(link::UsbBus& bus, const Invocation& invocation);

    // The probe; on failure says why and returns its status, else Done.
    int Find();
    // The start-up read of the window program; on failure names the step and its cause.
    int ReadAtStartup();
    // Runs one whole printer action and reports its outcome the same way.
    int Run(const std::function<link::ActionOutcome(maa::MaaSession&, const link::ActionContext&)>& action);
    // The same for a send: a failure names the settings that may not have arrived.
    int RunSend(const std::function<params::SendOutcome(maa::MaaSession&, const link::ActionContext&)>& send);

    store::ParameterStore& Store() { return store_; }
    const store::ParameterStore& Store() const { return store_; }
    const std::string& ModelText() const { return queries_.ModelText(); }
    // The path of the printer Find opened; empty before.
    std::string Path();

private:
    int Run(const std::function<link::ActionOutcome(maa::MaaSession&, const link::ActionContext&)>& action,
            const std::vector<std::string>* notApplied);
    const Invocation& invocation_;
    store::ParameterStore store_;
    CollectedMessages messages_;
    link::PrinterConnection connection_;
    maa::MaaSession session_;
    params::InformationQueries queries_;
};

}  // namespace vantrel::cli
