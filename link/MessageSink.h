#pragma once
#include <string>

namespace vantrel::link {

// Modal message boxes with only an OK button, captioned with the
// application's title. The GUI shows real boxes; tests record the texts.
class MessageSink {
public:
    virtual ~MessageSink() = default;
    virtual void ShowMessage(const std::string& text) = 0;
    // The same box with `details` one click away (the box's details; none
    // when empty): the cause under a failure, for the technician.
    void ShowMessage(const std::string& text, const std::string& details) { ShowMessageWithDetails(text, details); }

protected:
    // Sinks that cannot show details show the text alone.
    virtual void ShowMessageWithDetails(const std::string& text, const std::string& details)
    {
        (void)details;
        ShowMessage(text);
    }
};

}  // namespace vantrel::link
