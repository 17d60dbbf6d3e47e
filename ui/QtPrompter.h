#pragma once
// The real boxes and choosers: modal Qt dialogs over the active window.
#include <QStringList>

#include "ui/Prompter.h"

namespace vantrel::ui {

class QtPrompter : public Prompter {
public:
    using Prompter::ShowMessage;
    void ShowMessage(const std::string& text) override;
    bool AskYesNo(QWidget* owner, const std::string& text, const std::string& caption) override;
    std::optional<std::string> ChooseFolder(QWidget* owner) override;
    std::optional<std::string> ChooseOpenFile(const std::string& filter) override;
    UnsentEditsAnswer AskUnsentEdits(QWidget* owner, const std::string& text) override;

protected:
    void ShowMessageWithDetails(const std::string& text, const std::string& details) override;
};

// The window a box without a named owner belongs to: the modal window in
// front (the main window runs modally), else the active one. Asked at the
// moment the box opens, so that a file dialog that just closed does not leave
// the box without a parent.
QWidget* CurrentOwnerWindow();

// "Description(*.ext)|*.ext||" -> the name filters of a Qt file dialog.
QStringList NameFiltersFrom(const std::string& filter);

}  // namespace vantrel::ui
