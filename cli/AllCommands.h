#pragma once
// info --all and backup --all (diff --all is with diff).
#include <string>

#include "cli/AllPrinters.h"
#include "cli/Invocation.h"

namespace vantrel::cli {

int InfoAll(const Invocation& invocation, link::UsbBus& bus, bool json, const FleetRun& run);

// One backup per printer in `folder` (made when missing), named by BackupNames.
// A file already there is replaced only when it is a backup of the same
// printer (or names no printer): a file that does not load as a backup, or
// whose system report names another serial number, is left as it is and that
// printer's outcome is a file error.
int BackupAll(const Invocation& invocation, link::UsbBus& bus, const std::string& folder, bool json,
              const FleetRun& run);

}  // namespace vantrel::cli
