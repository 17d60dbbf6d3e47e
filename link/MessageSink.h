#pragma once
#include <string>

// Modal message boxes with only an OK button, captioned with the
// application's title. The GUI shows real boxes; tests record the texts.
class MessageSink {
public:
    virtual ~MessageSink() = default;
    virtual void ShowMessage(const std::string& text) = 0;
};
