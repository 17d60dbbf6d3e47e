#pragma once
// "Add to File": the modal dialog that names the output file and saves the
// store's reports and parameter block as a backup.
#include <QDialog>
#include <string>

#include "res/ControlIds.h"

struct ParameterStore;
class Prompter;
class QLineEdit;
class QPushButton;

class CAddToFileDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int TemplateId = control_ids::add_to_file::Template;
    static constexpr int BrowseId = control_ids::add_to_file::Browse;
    static constexpr int OkId = control_ids::add_to_file::Ok;
    static constexpr int CancelId = control_ids::add_to_file::Cancel;
    static constexpr int FileNameId = control_ids::add_to_file::FileName;

    static constexpr const char* Suffix = ".bk";
    static constexpr const char* OverwriteQuestion = "The output file already exists. Click OK to overwrite.";
    static constexpr const char* OverwriteCaption = "Vantrel_Tool";

    CAddToFileDlg(const ParameterStore& store, Prompter& prompter, QWidget* parent = nullptr);

    // Mirrors edit field 2150 after each change.
    std::string FileName;

    void OnBrowse();
    void OnFileNameChange();
    void OnSave();

private:
    void ShowFileName();

    const ParameterStore& store_;
    Prompter& prompter_;
    QLineEdit* edit_ = nullptr;
    QPushButton* ok_ = nullptr;
    bool browsing_ = false;
};
