#pragma once
// vantrel info (the printer's data after the start-up read) and vantrel show
// (a backup file's content; no printer needed).
#include <string>

#include "cli/Invocation.h"

namespace vantrel::backup {
struct BackupResult;
}  // namespace vantrel::backup

namespace vantrel::cli {

int Info(const Invocation& invocation, link::UsbBus& bus, bool json);
int Show(const Invocation& invocation, const std::string& file, bool json);

// A backup file's load failure as the program reports it: "file open fail"
// or "Serialize error", with the system's detail; returns BadUsage.
int BackupFileFailure(const Invocation& invocation, const std::string& file, const backup::BackupResult& result);

}  // namespace vantrel::cli
