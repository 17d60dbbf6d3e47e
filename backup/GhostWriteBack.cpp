#include "backup/GhostWriteBack.h"

#include "maa/MaaSession.h"

ActionOutcome SendGhostDataToPrinter(MaaSession& session, const ActionContext& context)
{
    UsbActionScope scope(session.Link().Bus(), context.cancel);
    SessionAction action(session, context, 3);

    action.Next(OpeningSessionStep);
    session.MAAStart();
    if (action.Going()) {
        action.Next("Sending the parameter block", ParameterBlockSetting);
        session.ComposeCommand("GhostWrite()");
        int32_t counter = 0;
        session.H2TTransfer(counter);
        // "GhostWrite(" and the arguments without their final blank.
        session.SendScript(counter + 10);
    }
    action.Close();
    return action.Finish();
}
