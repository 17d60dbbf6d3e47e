#include "params/SendOutcome.h"

#include <algorithm>

namespace vantrel::params {

using link::ActionOutcome;

namespace {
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

std::string Trimmed(const std::string& text)
{
    std::size_t first = text.find_first_not_of(" \r\n");
    std::size_t last = text.find_last_not_of(" \r\n");
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}
}  // namespace

std::string SendOutcomeMessage(const ActionOutcome& outcome)
{
    if (outcome.Applied())
        return {};
    if (outcome.cancelled)
        return "Sending was cancelled. Not sent to the printer: " + Listed(outcome.notApplied) + ".";
    std::string text = "The printer may not have received " + Listed(outcome.notApplied) + ".";
    std::string reason = Trimmed(outcome.failureText);
    if (!reason.empty())
        text += "\n\n" + reason;
    text += "\n\nPress \"Send to Printer\" to try again.";
    return text;
}

}  // namespace vantrel::params
