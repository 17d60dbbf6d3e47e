#pragma once
// What a printer action is given by whoever runs it: somewhere to report its
// progress, and a token that asks it to stop. Both are optional; the core
// stays synchronous and runs the same without them.
#include <atomic>
#include <cstddef>
#include <string>

namespace vantrel::link {

// Set by one thread (the user's Cancel), read by the thread running the action.
class CancelToken {
public:
    void Cancel() { cancelled_.store(true, std::memory_order_relaxed); }
    bool Cancelled() const { return cancelled_.load(std::memory_order_relaxed); }

private:
    std::atomic<bool> cancelled_{false};
};

// Called on the thread that runs the action.
class ActionProgress {
public:
    virtual ~ActionProgress() = default;
    // Step `number` (from 1) of `count` begins; `text` says what it does.
    virtual void StepStarted(int number, int count, const std::string& text) = 0;
    // The current step has read `lines` lines of a report so far.
    virtual void LinesRead(std::size_t lines) = 0;
};

// What a step shows while it runs: its text and, once a report's lines are
// being read, how many so far ("Reading the system report: 1,234 lines").
inline std::string StepText(const std::string& text, std::size_t lines)
{
    if (lines == 0)
        return text;
    const std::string digits = std::to_string(lines);
    std::string shown = text + ": ";
    for (std::size_t k = 0; k < digits.size(); ++k) {
        if (k > 0 && (digits.size() - k) % 3 == 0)
            shown += ',';  // thousands grouped as in English
        shown += digits[k];
    }
    return shown + (lines == 1 ? " line" : " lines");
}

struct ActionContext {
    ActionProgress* progress = nullptr;
    const CancelToken* cancel = nullptr;
    // End the action at its first failed step (then close the printer's
    // session, unless the printer is gone); otherwise every step runs.
    bool stopAtFirstFailure = false;

    bool Cancelled() const { return cancel && cancel->Cancelled(); }
};

// Numbers the steps of one action for its progress.
class ActionSteps {
public:
    ActionSteps(const ActionContext& context, int count) : progress_(context.progress), count_(count) {}
    void Next(const std::string& text)
    {
        if (progress_)
            progress_->StepStarted(++number_, count_, text);
    }

private:
    ActionProgress* progress_;
    int count_;
    int number_ = 0;
};

}  // namespace vantrel::link
