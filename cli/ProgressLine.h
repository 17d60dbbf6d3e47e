#pragma once
// The progress line on a terminal: the step of the printer action under way
// and, while a report is read, the lines read so far, as the window's
// progress window shows them; each text written over the one before.
#include <cstddef>
#include <functional>
#include <ostream>
#include <string>

#include "link/ActionControl.h"

namespace vantrel::cli {

// Shows `text` as the progress line; an empty text clears the line.
using ProgressLineSink = std::function<void(const std::string& text)>;

// "Step 2 of 6: Reading the system report: 1,234 lines" (no lines: no count).
std::string ProgressText(int number, int count, const std::string& text, std::size_t lines);

// A sink that writes on `terminal` (kept by reference), from any thread.
ProgressLineSink TerminalProgressLine(std::ostream& terminal);

// A printer action's progress, shown through `sink`.
class ActionProgressLine : public link::ActionProgress {
public:
    explicit ActionProgressLine(ProgressLineSink sink) : sink_(std::move(sink)) {}
    void StepStarted(int number, int count, const std::string& text) override;
    void LinesRead(std::size_t lines) override;

private:
    ProgressLineSink sink_;
    int number_ = 0;
    int count_ = 0;
    std::string text_;
};

}  // namespace vantrel::cli
