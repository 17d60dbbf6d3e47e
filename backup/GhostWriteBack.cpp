/*
 * Runs the GhostWrite session: opens the session, then, unless the action has stopped, composes
 * the GhostWrite command, transfers data and sends the script.
 */
#include "backup/GhostWriteBack.h"

#include "maa/MaaSession.h"

namespace vantrel::backup {

using link::ActionContext;
using link::ActionOutcome;
using link::UsbActionScope;
using maa::MaaSession;
using maa::OpeningSessionStep;
using maa::SessionAction;
using params::ParameterBlockSetting;

ActionOutcome SendGhostDataToPrinter(MaaSession& session, const ActionContext& context)
{
    // The scope lives until return, so it covers every step of the action.
    UsbActionScope scope(session.Link().Bus(), context.cancel);
    SessionAction action(session, context, 3);

    action.Next(OpeningSessionStep);
    session.MAAStart();
    // After MAAStart, the sending step runs only while the action is still going.
    if (action.Going()) {
        action.Next("Sending the parameter block", ParameterBlockSetting);
        session.ComposeCommand("GhostWrite()");
        int32_t counter = 0;
        // The transfer sets counter, which then sizes the script sent next.
        session.H2TTransfer(counter);
        // "GhostWrite(" and the arguments without their final blank.
        session.SendScript(counter + 10);
    }
    action.Close();
    return action.Finish();
}

}  // namespace vantrel::backup
