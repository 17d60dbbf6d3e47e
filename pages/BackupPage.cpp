#include "pages/BackupPage.h"

#include <QAbstractButton>
#include <filesystem>
#include <optional>
#include <system_error>

#include "backup/BackupFile.h"
#include "pages/AddToFileDialog.h"
#include "backup/ParameterBlockSend.h"
#include "store/ParameterStore.h"
#include "ui/DialogBuilder.h"
#include "ui/PrinterAction.h"
#include "ui/Prompter.h"

namespace vantrel::pages {

using backup::BackupResult;
using backup::BackupStatus;
using backup::RestoreBackupToStore;
using backup::SendParameterBlock;
using link::ActionContext;
using maa::MaaSession;
using store::ParameterStore;
using ui::ReportTextPage;
using ui::ControlById;
using ui::Prompter;
using ui::PropertyPage;
using ui::RequiredControl;
using ui::StartPrinterSendWaitingIfBusy;

BackupPage::BackupPage(ParameterStore& store, MaaSession& session, Prompter& prompter, QWidget* parent)
    : PropertyPage(TemplateId, parent),
      store_(store),
      session_(session),
      prompter_(prompter),
      systemConfigPage_(store),
      errorLogPage_(store),
      suppliesPage_(store),
      networkConfigPage_(store)
{
}

BackupPage::~BackupPage() = default;

bool BackupPage::OnInitDialog()
{
    PropertyPage::OnInitDialog();

    // The tab control takes the place and the id of the template's tab placeholder.
    if (QWidget* placeholder = ControlById(*this, TabControlId)) {
        tabCtrl_.setParent(this);
        tabCtrl_.setGeometry(placeholder->geometry());
        delete placeholder;
    } else {
        tabCtrl_.setParent(this);
    }
    tabCtrl_.setProperty("controlId", TabControlId);
    tabCtrl_.show();

    pagesCreated = true;
    connect(&RequiredControl<QAbstractButton>(*this, SaveToFileId), &QAbstractButton::clicked, this,
            [this] { OnSaveToFile(); });
    connect(&RequiredControl<QAbstractButton>(*this, RestoreFromFileId), &QAbstractButton::clicked, this,
            [this] { OnRestoreFromFile(); });

    // Each page fills itself from the store while its window is initialised.
    const struct {
        const char* label;
        uint32_t data;
        ReportTextPage* page;
    } tabs[] = {
        {"System Config", 0, &systemConfigPage_},
        {"Network Config", 1, &networkConfigPage_},
        {"Supplies Informaiton", 2, &suppliesPage_},
        {"Error Log", 3, &errorLogPage_},
    };
    for (const auto& tab : tabs) {
        tab.page->Create(this);
        tabCtrl_.AddTab(QString::fromLatin1(tab.label), tab.data, tab.page);
    }
    // Tab goes from left to right: the report tabs, the shown report, then the
    // buttons from top to bottom.
    QWidget* previous = tabCtrl_.TabBar();
    for (const auto& tab : tabs)
        if (QWidget* edit = tab.page->Edit()) {
            QWidget::setTabOrder(previous, edit);
            previous = edit;
        }
    for (int id : {SaveToFileId, RestoreFromFileId, SendToPrinterId})
        if (QWidget* button = ControlById(*this, id)) {
            QWidget::setTabOrder(previous, button);
            previous = button;
        }
    return true;
}

bool BackupPage::OnSetActive()
{
    // Until the first RefreshReportPages, every activation redraws the reports;
    // after it, every change of the store redraws them itself.
    if (!pagesFilled)
        RefreshPagesFromStore();
    return PropertyPage::OnSetActive();
}

void BackupPage::RefreshReportPages()
{
    if (!pagesCreated)
        return;
    RefreshPagesFromStore();
    pagesFilled = true;
}

void BackupPage::RefreshPagesFromStore()
{
    systemConfigPage_.RefreshFromStore();
    networkConfigPage_.RefreshFromStore();
    suppliesPage_.RefreshFromStore();
    errorLogPage_.RefreshFromStore();
}

const ReportTextPage& BackupPage::ReportPage(int tab) const
{
    switch (tab) {
    case 0:
        return systemConfigPage_;
    case 1:
        return networkConfigPage_;
    case 2:
        return suppliesPage_;
    default:
        return errorLogPage_;
    }
}

void BackupPage::OnSaveToFile()
{
    // Its parent is the main window, so that the window system keeps it over it.
    AddToFileDialog dialog(store_, prompter_, window());
    dialog.exec();
}

void BackupPage::OnRestoreFromFile()
{
    // A file chooser may change the current directory; relative paths of the
    // program keep resolving against the one the user started with.
    std::error_code error;
    const std::filesystem::path directory = std::filesystem::current_path(error);
    std::optional<std::string> chosen = prompter_.ChooseOpenFile(BackupFilter);
    if (!directory.empty())
        std::filesystem::current_path(directory, error);
    if (!chosen)
        return;

    // ParameterBlockLength stays what the printer last reported: Send to Printer
    // sends that many bytes of the restored block.
    const BackupResult restored = RestoreBackupToStore(*chosen, store_);
    if (restored.status == BackupStatus::OpenFailed) {
        prompter_.ShowMessage("file open fail");
        return;
    }
    if (restored.status != BackupStatus::Ok) {
        prompter_.ShowMessage("Serialize error");
        return;
    }

    RefreshReportPages();
    EnableSendToPrinter(true);
}

void BackupPage::OnOK()
{
    // Each restore allows one write-back.
    if (auto* send = ControlById(*this, SendToPrinterId); send && !send->isEnabled())
        return;
    // Send to Printer is off while the block goes; the end says how it went.
    const bool started = StartPrinterSendWaitingIfBusy(
        window(), prompter_,
        [this](const ActionContext& context) { return SendParameterBlock(session_, store_, context); },
        "Sending the parameter block to the printer",
        // After a write-back that did not go through, the user may try again.
        [this](const params::SendOutcome& sent) { EnableSendToPrinter(!sent.Applied()); });
    if (started)
        EnableSendToPrinter(false);
}

void BackupPage::EnableSendToPrinter(bool enable)
{
    if (QWidget* send = ControlById(*this, SendToPrinterId))
        send->setEnabled(enable);
}

}  // namespace vantrel::pages
