#include "backup/GhostWriteBack.h"

#include "maa/MaaSession.h"

void SendGhostDataToPrinter(MaaSession& session)
{
    UsbActionScope action(session.Link().Bus());
    session.MAAStart();
    session.ComposeCommand("GhostWrite()");
    int32_t counter = 0;
    session.H2TTransfer(counter);
    // "GhostWrite(" and the arguments without their final blank.
    session.SendScript(counter + 10);
    session.MAAStop();
}
