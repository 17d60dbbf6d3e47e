#pragma once
// One printer for one command: finds it (the chosen path, or the first
// printer that opens, as the window program does), probes it for its device
// identification, and runs the core's sessions on it, telling which step failed.
#include <functional>
#include <string>

#include "cli/Invocation.h"
#include "link/ChosenPrinterBus.h"
#include "link/PipeTransport.h"
#include "maa/MaaSession.h"
#include "params/InformationQueries.h"
#include "store/ParameterStore.h"

namespace vantrel {

class PrinterSession {
public:
    PrinterSession(UsbBus& bus, const Invocation& invocation);

    // The probe; on failure says why and returns NoPrinter, else Done.
    int Find();
    // The start-up read of the window program; PrinterFailed names the first failed step.
    int ReadAtStartup();
    // Runs one whole printer action and checks its steps the same way.
    int Run(const std::function<void(MaaSession&, const ActionContext&)>& action);

    ParameterStore& Store() { return store_; }
    const ParameterStore& Store() const { return store_; }
    const std::string& ModelText() const { return queries_.ModelText; }

private:
    int Checked(const std::function<void(const ActionContext&)>& action);

    const Invocation& invocation_;
    UsbBus& bus_;
    ParameterStore store_;
    ChosenPrinterBus chosen_;
    PipeTransport transport_;
    MaaSession session_;
    InformationQueries queries_;
};

}  // namespace vantrel
