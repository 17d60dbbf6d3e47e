#pragma once
// The "Backup and Restore" page of the main property sheet: the four reports
// in tabs, saving a backup, restoring one into the store, and writing the
// restored parameter block back into the printer.
#include <cstdint>

#include "res/ControlIds.h"
#include "ui/PropertyPage.h"
#include "ui/ReportPages.h"
#include "ui/ReportTabCtrl.h"

struct ParameterStore;
class MaaSession;
class Prompter;

class CBACKUP : public PropertyPage {
    Q_OBJECT
public:
    static constexpr int TemplateId = control_ids::backup_page::Template;
    static constexpr int SaveToFileId = control_ids::backup_page::SaveToFile;
    static constexpr int RestoreFromFileId = control_ids::backup_page::RestoreFromFile;
    static constexpr int SendToPrinterId = control_ids::backup_page::SendToPrinter;
    static constexpr int TabControlId = control_ids::backup_page::Tabs;
    static constexpr const char* BackupFilter = "Backup files(*.bk)|*.bk||";

    // `session` is this page's own, used only by Send to Printer.
    CBACKUP(ParameterStore& store, MaaSession& session, Prompter& prompter, QWidget* parent = nullptr);
    ~CBACKUP() override;

    // Redraws the four report pages from the store once they exist.
    void RefreshReportPages();
    bool OnSetActive() override;

    void OnSaveToFile();
    void OnRestoreFromFile();

    // The report pages in tab order.
    const CReportPageDlg& ReportPage(int tab) const;
    CReportTabCtrl& ReportTabs() { return tabCtrl_; }

    int32_t PagesFilled = 0;   // 1 once RefreshReportPages filled the pages
    int32_t PagesCreated = 0;  // 1 from the start of OnInitDialog

protected:
    bool OnInitDialog() override;
    void OnOK() override;  // Send to Printer

private:
    void RefreshPagesFromStore();
    void EnableSendToPrinter(bool enable);

    ParameterStore& store_;
    MaaSession& session_;
    Prompter& prompter_;

    // Destroyed in reverse: the tab control first takes the page windows with it.
    CSystemConfigPage systemConfigPage_;
    CErrorLogPage errorLogPage_;
    CSuppliesPage suppliesPage_;
    CNetworkConfigPage networkConfigPage_;
    CReportTabCtrl tabCtrl_;
};
