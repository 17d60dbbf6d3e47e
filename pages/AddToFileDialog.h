#pragma once
// "Add to File": the modal dialog that names the output file and saves the
// store's reports and parameter block as a backup.
#include <QDialog>
#include <string>

#include "res/ControlIds.h"

class QLineEdit;
class QPushButton;

namespace vantrel::store {
struct ParameterStore;
}  // namespace vantrel::store

namespace vantrel::ui {
class Prompter;
}  // namespace vantrel::ui

namespace vantrel::pages {

class AddToFileDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int TemplateId = res::control_ids::add_to_file::Template;
    static constexpr int BrowseId = res::control_ids::add_to_file::Browse;
    static constexpr int OkId = res::control_ids::add_to_file::Ok;
    static constexpr int CancelId = res::control_ids::add_to_file::Cancel;
    static constexpr int FileNameId = res::control_ids::add_to_file::FileName;

    static constexpr const char* Suffix = ".bk";
    static constexpr const char* OverwriteQuestion = "The output file already exists. Click OK to overwrite.";
    static constexpr const char* OverwriteCaption = "Vantrel_Tool";

    AddToFileDialog(const store::ParameterStore& store, ui::Prompter& prompter, QWidget* parent = nullptr);

    // Mirrors edit field 2150 after each change.
    std::string FileName;

    void OnBrowse();
    void OnFileNameChange();
    void OnSave();

protected:
    void showEvent(QShowEvent* event) override;  // the focus starts on the file name

private:
    void ShowFileName();

    const store::ParameterStore& store_;
    ui::Prompter& prompter_;
    QLineEdit* edit_ = nullptr;
    QPushButton* ok_ = nullptr;
    bool browsing_ = false;
};

}  // namespace vantrel::pages
