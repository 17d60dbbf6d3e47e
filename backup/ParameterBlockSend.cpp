/*
 * Sends the store's parameter block in a single-step session action and turns the action's outcome
 * and steps into a SendOutcome.
 */
#include "backup/ParameterBlockSend.h"

#include <algorithm>

#include "maa/MaaSession.h"
#include "store/ParameterStore.h"

namespace vantrel::backup {

using link::ActionContext;
using link::ActionOutcome;
using maa::MaaSession;
using maa::SessionAction;
using params::ParameterBlockSetting;
using store::ParameterStore;

params::SendOutcome SendParameterBlock(MaaSession& session, const ParameterStore& store, const ActionContext& context)
{
    SessionAction action(session, context, 1);
    action.Open();
    // The upload runs only when Step allows the step to proceed. It sends the block with the
    // length the printer reported.
    if (action.Step("Sending the parameter block", ParameterBlockSetting))
        session.Upload({store.parameterBlock, store.parameterBlockLength});
    // Close is reached on every path, so the session is always closed before the outcome is built.
    ActionOutcome outcome = action.Close();
    return params::SendOutcomeOf(std::move(outcome), action.Steps());
}

}  // namespace vantrel::backup
