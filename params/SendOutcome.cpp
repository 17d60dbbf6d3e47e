#include "params/SendOutcome.h"

#include <algorithm>

#include "maa/MaaSession.h"

bool SendOutcome::Missed(const std::string& setting) const
{
    return std::find(notApplied.begin(), notApplied.end(), setting) != notApplied.end();
}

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

std::string SendOutcomeMessage(const SendOutcome& outcome)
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

void SendTracker::NoteFailure()
{
    if (failureText_.empty())
        failureText_ = session_.LastFailureText();
}

void SendTracker::Framing(int32_t status)
{
    if (status)
        return;
    framingFailed_ = true;
    NoteFailure();
}

void SendTracker::BeginSetting(const char* name)
{
    settings_.emplace_back(name);
    failuresBefore_ = session_.FailureCount();
}

void SendTracker::EndSetting()
{
    if (session_.FailureCount() == failuresBefore_)
        return;
    failed_.push_back(settings_.back());
    NoteFailure();
}

SendOutcome SendTracker::Finish(bool cancelled)
{
    SendOutcome outcome;
    outcome.notApplied = framingFailed_ ? settings_ : failed_;
    outcome.failureText = failureText_;
    outcome.cancelled = cancelled;
    return outcome;
}
