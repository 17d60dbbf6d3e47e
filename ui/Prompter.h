#pragma once
// Modal boxes and choosers behind one small interface: QtPrompter shows real
// ones, tests answer them.
#include <optional>
#include <string>

#include "link/MessageSink.h"

class QWidget;

namespace vantrel::ui {

// The answer when the program is about to end with settings typed but not sent.
enum class UnsentEditsAnswer { Send, Discard, Stay };

class Prompter : public link::MessageSink {
public:
    // Message box with an OK button, captioned with the application's title.
    void ShowMessage(const std::string& text) override = 0;
    // The same box with `details` behind its "Show Details..." button.
    using link::MessageSink::ShowMessage;
    // Yes/No box with the error icon, owned by `owner`, with the given caption. True for Yes.
    virtual bool AskYesNo(QWidget* owner, const std::string& text, const std::string& caption) = 0;
    // Folder chooser for the window `owner` that asks; the chosen folder's full
    // path, or nothing when cancelled. The chooser does not disable `owner`,
    // and it closes (as cancelled) when `owner` closes.
    virtual std::optional<std::string> ChooseFolder(QWidget* owner) = 0;
    // Asks, over `owner`, whether settings typed but not sent go to the printer
    // before the program ends, are thrown away, or whether the user stays.
    // `text` names them. Escape and the close box stay.
    virtual UnsentEditsAnswer AskUnsentEdits(QWidget* owner, const std::string& text) = 0;
    // Open-file dialog for an existing file; `filter` in the "Description(*.ext)|*.ext||" form.
    virtual std::optional<std::string> ChooseOpenFile(const std::string& filter) = 0;
};

// The application's title: the executable's file name without extension.
std::string ApplicationTitle();

}  // namespace vantrel::ui
