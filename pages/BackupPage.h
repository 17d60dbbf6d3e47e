#pragma once
// The "Backup and Restore" page of the main property sheet: the four reports
// in tabs, saving a backup, restoring one into the store, and writing the
// restored parameter block back into the printer.
#include <cstdint>

#include "res/ControlIds.h"
#include "ui/PropertyPage.h"
#include "ui/ReportPages.h"
#include "ui/ReportTabWidget.h"

namespace vantrel::store {
struct ParameterStore;
}  // namespace vantrel::store

namespace vantrel::maa {
class MaaSession;
}  // namespace vantrel::maa

namespace vantrel::ui {
class Prompter;
}  // namespace vantrel::ui

namespace vantrel::pages {

class BackupPage : public ui::PropertyPage {
    Q_OBJECT
public:
    static constexpr int TemplateId = res::control_ids::backup_page::Template;
    static constexpr int SaveToFileId = res::control_ids::backup_page::SaveToFile;
    static constexpr int RestoreFromFileId = res::control_ids::backup_page::RestoreFromFile;
    static constexpr int SendToPrinterId = res::control_ids::backup_page::SendToPrinter;
    static constexpr int TabControlId = res::control_ids::backup_page::Tabs;
    static constexpr const char* BackupFilter = "Backup files(*.bk)|*.bk||";

    // `session` is this page's own, used only by Send to Printer.
    BackupPage(store::ParameterStore& store, maa::MaaSession& session, ui::Prompter& prompter, QWidget* parent = nullptr);
    ~BackupPage() override;

    // Redraws the four report pages from the store once they exist.
    void RefreshReportPages();
    bool OnSetActive() override;

    void OnSaveToFile();
    void OnRestoreFromFile();

    // The report pages in tab order.
    const ui::ReportTextPage& ReportPage(int tab) const;
    ui::ReportTabWidget& ReportTabs() { return tabCtrl_; }

    bool pagesFilled = false;  // true once RefreshReportPages filled the pages
    bool pagesCreated = false;  // true from the start of OnInitDialog

protected:
    bool OnInitDialog() override;
    void OnOK() override;  // Send to Printer

private:
    void RefreshPagesFromStore();
    void EnableSendToPrinter(bool enable);

    store::ParameterStore& store_;
    maa::MaaSession& session_;
    ui::Prompter& prompter_;

    // Destroyed in reverse: the tab control first takes the page windows with it.
    ui::SystemConfigPage systemConfigPage_;
    ui::ErrorLogPage errorLogPage_;
    ui::SuppliesPage suppliesPage_;
    ui::NetworkConfigPage networkConfigPage_;
    ui::ReportTabWidget tabCtrl_;
};

}  // namespace vantrel::pages
