/*
 * Turns the recorded steps of a send into the list of settings that may not have arrived, and
 * turns that list into the text the user is shown.
 */
#include "params/SendOutcome.h"

#include <algorithm>

#include "maa/MaaSession.h"

namespace vantrel::params {

namespace {
// Example: {"serial number"} gives "the serial number"; all three settings give "the serial
// number, the IP address and the gateway"; an empty list gives "".
std::string Listed(const std::vector<std::string>& settings)
{
    std::string text;
    for (std::size_t i = 0; i < settings.size(); ++i) {
        if (i > 0)
            text += i + 1 == settings.size() ? " and the " : ", the ";
        else
            text += "the ";
        text += settings[i];
    }
    return text;
}
}  // namespace

bool SendOutcome::Missed(const std::string& setting) const
{
    return std::find(notApplied.begin(), notApplied.end(), setting) != notApplied.end();
}

SendOutcome SendOutcomeOf(link::ActionOutcome action, const std::vector<maa::ActionStep>& steps)
{
    // A failed step that carries no setting belongs to the session's frame. In that case every
    // carrying step is listed, including those that succeeded.
    const bool framingFailed =
        std::any_of(steps.begin(), steps.end(), [](const maa::ActionStep& step) { return step.failed && !step.carries; });
    SendOutcome outcome{std::move(action), {}};
    for (const maa::ActionStep& step : steps) {
        if (!step.carries || !(framingFailed || step.failed || step.skipped))
            continue;
        // A setting carried by several steps is added only once, at the place where it first
        // appears.
        if (!outcome.Missed(step.carries))
            outcome.notApplied.emplace_back(step.carries);
    }
    return outcome;
}

std::string SendOutcomeMessage(const SendOutcome& outcome)
{
    if (outcome.Applied())
        return {};
    // A cancel gets its own short text, without the action's reason and without the retry hint.
    if (outcome.action.cancelled)
        return "Sending was cancelled. Not sent to the printer: " + Listed(outcome.notApplied) + ".";
    std::string text = "The printer may not have received " + Listed(outcome.notApplied) + ".";
    std::string reason = outcome.action.TrimmedText();
    if (!reason.empty())
        text += "\n\n" + reason;
    text += "\n\nPress \"Send to Printer\" to try again.";
    return text;
}

}  // namespace vantrel::params
