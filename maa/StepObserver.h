#pragma once
// Lets a caller follow a session step by step: the operations that run a
// whole session call the observer after each step with the step's name, so
// the caller can see which step left a failure text in MaaMessage.
#include <functional>
#include <string>
#include <string_view>

#include "maa/MaaSession.h"

using StepObserver = std::function<void(std::string_view step)>;

inline void ReportStep(const StepObserver& observe, std::string_view step)
{
    if (observe)
        observe(step);
}

// True for the fixed texts that the protocol and the link leave in MaaMessage
// when a step fails (a reply text from the printer is never one of them).
inline bool IsFailureText(const std::string& text)
{
    for (const char* failure :
         {maa::HeaderWriteFail, maa::StartAckFail, maa::TailWriteFail, maa::StopAckFail, maa::ScriptWriteFail,
          maa::ResponseReadFail, maa::TextPayloadFail, maa::FinalPayloadFail, maa::T2HReadError,
          maa::FileCommandWriteFail, maa::SendMaaCommandFail, maa::H2TWriteError, maa::CommandWriteFail,
          maa::ReadError3})
        if (text == failure)
            return true;
    return false;
}
