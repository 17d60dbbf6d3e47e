#pragma once
// vantrel backup (the window program's "Save to File") and vantrel restore
// (the Backup and Restore page's restore followed by its "Send to Printer").
#include <string>

#include "cli/Invocation.h"

namespace vantrel::cli {

class PrinterSession;

// ".bk" is added when the name does not end in it.
std::string BackupFileName(const std::string& name);

int Backup(const Invocation& invocation, link::UsbBus& bus, const std::string& file);

// Saves the backup of what `printer` read to `path` (safely); Done or BadUsage.
int SaveBackup(const Invocation& invocation, const PrinterSession& printer, const std::string& path);

struct RestoreOptions {
    std::string file;
    bool dryRun = false;  // stop after the checks
    bool force = false;   // send even when the block lengths differ
};

int Restore(const Invocation& invocation, link::UsbBus& bus, const RestoreOptions& options);

}  // namespace vantrel::cli
