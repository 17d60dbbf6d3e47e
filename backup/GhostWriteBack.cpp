#include "backup/GhostWriteBack.h"

#include "maa/MaaSession.h"

SendOutcome SendGhostDataToPrinter(MaaSession& session, const ActionContext& context)
{
    UsbActionScope action(session.Link().Bus(), context.cancel);
    ActionSteps steps(context, 3);
    SendTracker tracker(session);

    steps.Next(OpeningSessionStep);
    tracker.Framing(session.MAAStart());
    steps.Next("Sending the parameter block");
    tracker.BeginSetting(ParameterBlockSetting);
    session.ComposeCommand("GhostWrite()");
    int32_t counter = 0;
    session.H2TTransfer(counter);
    // "GhostWrite(" and the arguments without their final blank.
    session.SendScript(counter + 10);
    tracker.EndSetting();
    steps.Next(ClosingSessionStep);
    bool cancelled = context.Cancelled();
    tracker.Framing(session.MAAStop());
    return tracker.Finish(cancelled);
}
