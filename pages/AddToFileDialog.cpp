#include "pages/AddToFileDialog.h"

#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <optional>
#include <fcntl.h>
#include <unistd.h>

#include "backup/BackupFile.h"
#include "store/ParameterStore.h"
#include "ui/DialogBuilder.h"
#include "ui/Prompter.h"

namespace vantrel::pages {

using backup::BackupResult;
using backup::BackupStatus;
using backup::RecordFromStore;
using backup::SaveBackupFileSafely;
using res::FindDialogTemplate;
using store::ParameterStore;
using ui::BuildDialog;
using ui::Prompter;
using ui::RequiredControl;

namespace {
bool CanOpenForReading(const std::string& path)
{
    // Non-blocking: a pipe of that name must not hold the program up.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

QString FromLocal(const std::string& text) { return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size())); }
}  // namespace

AddToFileDialog::AddToFileDialog(const ParameterStore& store, Prompter& prompter, QWidget* parent)
    : QDialog(parent), store_(store), prompter_(prompter)
{
    BuildDialog(*this, FindDialogTemplate(TemplateId));
    edit_ = &RequiredControl<QLineEdit>(*this, FileNameId);
    ok_ = &RequiredControl<QPushButton>(*this, OkId);
    connect(&RequiredControl<QPushButton>(*this, BrowseId), &QPushButton::clicked, this, [this] { OnBrowse(); });
    connect(ok_, &QPushButton::clicked, this, [this] { OnSave(); });
    connect(&RequiredControl<QPushButton>(*this, CancelId), &QPushButton::clicked, this, &QDialog::reject);
    // Tab follows the dialog's face: the file name, Browse beside it, OK,
    // Cancel; the dialog opens with the focus on the file name.
    QWidget* browse = &RequiredControl<QPushButton>(*this, BrowseId);
    QWidget::setTabOrder(edit_, browse);
    QWidget::setTabOrder(browse, ok_);
    QWidget::setTabOrder(ok_, &RequiredControl<QPushButton>(*this, CancelId));
    // Only changes of the text count: setting the same text again is no change.
    connect(edit_, &QLineEdit::textChanged, this, [this] { OnFileNameChange(); });
}

void AddToFileDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        edit_->setFocus(Qt::OtherFocusReason);
}

void AddToFileDialog::OnBrowse()
{
    // The dialog stays usable while the browser is open; Browse again then
    // leaves the open browser as it is.
    if (browsing_)
        return;
    browsing_ = true;
    std::optional<std::string> folder = prompter_.ChooseFolder(this);
    browsing_ = false;
    if (!folder) {
        ShowFileName();
        return;
    }
    FileName = *folder;
    // "/" stands for the root and already ends in the separator.
    if (FileName.empty() || FileName.back() != '/')
        FileName += '/';
    if (edit_)
        edit_->setFocus(Qt::OtherFocusReason);
    ShowFileName();
}

void AddToFileDialog::OnFileNameChange()
{
    if (edit_)
        FileName = edit_->text().toLocal8Bit().toStdString();
    // A folder path alone names no file yet; once enabled, OK stays enabled.
    if ((FileName.empty() || FileName.back() != '/') && ok_)
        ok_->setEnabled(true);
}

void AddToFileDialog::OnSave()
{
    // The suffix is always added, even to a name that already ends in it.
    const std::string path = FileName + Suffix;
    if (CanOpenForReading(path) && !prompter_.AskYesNo(this, OverwriteQuestion, OverwriteCaption))
        return;

    // Written beside the old file and renamed over it only when complete, so a
    // failed save leaves the previous backup as it was and the dialog open.
    BackupResult result = SaveBackupFileSafely(path, RecordFromStore(store_));
    if (result.status != BackupStatus::Ok) {
        prompter_.ShowMessage("The backup file " + path + " could not be written: " + result.detail);
        return;
    }
    done(QDialog::Accepted);
}

void AddToFileDialog::ShowFileName()
{
    if (edit_)
        edit_->setText(FromLocal(FileName));
}

}  // namespace vantrel::pages
