#pragma once
// vantrel diff: what differs between two backups, or between a backup and
// the attached printer (after its start-up read), or with --all between
// every printer and its backup. Exit status 0 when equal, 1 when they differ.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/AllPrinters.h"
#include "cli/Invocation.h"

namespace vantrel::cli {

struct DiffOptions {
    std::vector<std::string> files;  // one or two backups; with --all one backup or a folder of them
    bool json = false;
    bool all = false;
};

// Two backups: no printer needed.
int DiffFiles(const Invocation& invocation, const DiffOptions& options);
// One backup against the attached printer, or --all (served as `run` says).
int Diff(const Invocation& invocation, link::UsbBus& bus, const DiffOptions& options, const FleetRun& run = {});

// restore --dry-run: the printer's block now against the bytes the restore
// of `file` would send, in the form of diff.
void WriteRestoreDifference(const Invocation& invocation, const std::string& file,
                            const std::vector<uint8_t>& printerBlock, const std::vector<uint8_t>& sent);

}  // namespace vantrel::cli
