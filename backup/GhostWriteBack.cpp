#include "backup/GhostWriteBack.h"

#include "maa/MaaSession.h"

void SendGhostDataToPrinter(MaaSession& session, const StepObserver& observe)
{
    session.MAAStart();
    ReportStep(observe, "MAAStart");
    session.ComposeCommand("GhostWrite()");
    int32_t counter = 0;
    session.H2TTransfer(counter);
    ReportStep(observe, "upload");
    // "GhostWrite(" and the arguments without their final blank.
    session.SendScript(counter + 10);
    ReportStep(observe, "GhostWrite()");
    session.MAAStop();
    ReportStep(observe, "MAAStop");
}
