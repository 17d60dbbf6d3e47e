/*
 * Builds the "Step n of m" progress text and shows it as one terminal line, rewritten in place.
 * ActionProgressLine keeps the current step so that each count of lines read can redraw the whole
 * text. The terminal sink shares one lock and one shown-flag among all its copies.
 */
#include "cli/ProgressLine.h"

#include <memory>
#include <mutex>

namespace vantrel::cli {

std::string ProgressText(int number, int count, const std::string& text, std::size_t lines)
{
    return "Step " + std::to_string(number) + " of " + std::to_string(count) + ": " + link::StepText(text, lines);
}

ProgressLineSink TerminalProgressLine(std::ostream& terminal)
{
    struct Line {
        std::mutex mutex;
        bool shown = false;
    };
    // Shared, so every copy of the returned function uses the same mutex and the same flag.
    auto line = std::make_shared<Line>();
    return [line, &terminal](const std::string& text) {
        std::lock_guard lock(line->mutex);
        // Clearing a line that was never drawn writes nothing, so no escape sequence reaches a
        // terminal that showed no progress.
        if (text.empty() && !line->shown)
            return;
        terminal << "\r\033[K" << text << std::flush;  // to the line's start, the line cleared
        line->shown = !text.empty();
    };
}

void ActionProgressLine::StepStarted(int number, int count, const std::string& text)
{
    number_ = number;
    count_ = count;
    text_ = text;
    // Zero lines gives the text without a count; LinesRead later redraws the same step with its
    // count.
    sink_(ProgressText(number_, count_, text_, 0));
}

void ActionProgressLine::LinesRead(std::size_t lines)
{
    sink_(ProgressText(number_, count_, text_, lines));
}

}  // namespace vantrel::cli
