#pragma once
// vantrel provision PLAN: each printer set as its row of the plan says (see
// cli/ProvisionPlan.h), checked by reading it back, and logged. Before a
// printer is changed, what it has is saved in the undo folder: a backup, and
// a row of the run's undo plan, which run as a plan takes the change back.
// It serves its printers as --all serves them (cli/AllPrinters.h).
#include <optional>
#include <string>

#include "cli/AllPrinters.h"
#include "cli/Invocation.h"

namespace vantrel::cli {

struct ProvisionOptions {
    std::string plan;
    std::optional<std::string> undoFolder;  // --undo DIR; default provision-undo beside the plan
    std::optional<std::string> logFile;     // --log FILE: JSON lines, appended
    bool dryRun = false;                    // say what would be sent, send nothing
    bool all = false;
    bool json = false;
};

int Provision(const Invocation& invocation, link::UsbBus& bus, const ProvisionOptions& options, FleetRun run);

}  // namespace vantrel::cli
