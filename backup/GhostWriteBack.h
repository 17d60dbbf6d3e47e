#pragma once
// The printer session behind the Backup and Restore page's "Send to Printer":
// announce the upload, send the first GhostDataLength bytes of GhostData,
// then the GhostWrite command that names them.
#include "maa/StepObserver.h"

class MaaSession;

// Steps: "MAAStart", "upload" (announcement and block), "GhostWrite()", "MAAStop".
void SendGhostDataToPrinter(MaaSession& session, const StepObserver& observe = {});
