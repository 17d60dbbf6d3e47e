#include "params/SendOutcome.h"

#include <algorithm>

#include "maa/MaaSession.h"

bool SendOutcome::Missed(const std::string& setting) const
{
    return std::find(notApplied.begin(), notApplied.end(), setting) != notApplied.end();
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
