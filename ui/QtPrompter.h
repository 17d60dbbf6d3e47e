#pragma once
// The real boxes and choosers: modal Qt dialogs over the active window.
#include <QStringList>

#include "ui/Prompter.h"

class QtPrompter : public Prompter {
public:
    using Prompter::ShowMessage;
    void ShowMessage(const std::string& text) override;
    bool AskYesNo(QWidget* owner, const std::string& text, const std::string& caption) override;
    std::optional<std::string> ChooseFolder(QWidget* owner) override;
    std::optional<std::string> ChooseOpenFile(const std::string& filter) override;

protected:
    void ShowMessageWithDetails(const std::string& text, const std::string& details) override;
};

// "Description(*.ext)|*.ext||" -> the name filters of a Qt file dialog.
QStringList NameFiltersFrom(const std::string& filter);
