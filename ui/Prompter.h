#pragma once
// Modal boxes and choosers behind one small interface: QtPrompter shows real
// ones, tests answer them.
#include <optional>
#include <string>

#include "link/MessageSink.h"

class QWidget;

class Prompter : public MessageSink {
public:
    // Message box with an OK button, captioned with the application's title.
    void ShowMessage(const std::string& text) override = 0;
    // The same box with `details` behind its "Show Details..." button.
    using MessageSink::ShowMessage;
    // Yes/No box with the error icon, owned by `owner`, with the given caption. True for Yes.
    virtual bool AskYesNo(QWidget* owner, const std::string& text, const std::string& caption) = 0;
    // Folder chooser for the window `owner` that asks; the chosen folder's full
    // path, or nothing when cancelled. The chooser does not disable `owner`,
    // and it closes (as cancelled) when `owner` closes.
    virtual std::optional<std::string> ChooseFolder(QWidget* owner) = 0;
    // Open-file dialog for an existing file; `filter` in the "Description(*.ext)|*.ext||" form.
    virtual std::optional<std::string> ChooseOpenFile(const std::string& filter) = 0;
};

// The application's title: the executable's file name without extension.
std::string ApplicationTitle();
