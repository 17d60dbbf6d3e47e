#pragma once
// The four read-only report pages of the Backup and Restore page: each shows
// one report line list of the store in a multi-line, fixed-pitch edit, one
// report line per row.
#include <QPointer>
#include <QString>
#include <string>

#include "store/ParameterStore.h"
#include "ui/ReportTabCtrl.h"

class QWidget;

namespace vantrel::ui {

class ReportPageWindow;

// The page text: every line followed by "\r\n", except a line that is exactly
// "\r\n", which stands alone (a blank row).
std::string BuildReportText(const store::LineList& lines);
// The text as the edit shows it: bytes as Latin-1, each "\r\n" one line
// break; a lone "\n" or "\r" breaks no row and is shown as nothing.
QString ReportDisplayText(const std::string& text);

class CReportPageDlg : public TabPage {
public:
    ~CReportPageDlg() override;
    CReportPageDlg(const CReportPageDlg&) = delete;
    CReportPageDlg& operator=(const CReportPageDlg&) = delete;

    // Creates the page's window from its template as a hidden child of
    // `parent` and initialises it. False if the window already exists.
    bool Create(QWidget* parent);
    QWidget* Window() const override;
    void DestroyWindow() override;

    // Rebuilds the text from the store; does nothing before the window was initialised.
    void RefreshFromStore();

    const std::string& Text() const { return text_; }
    bool IsInitialised() const { return initialised_ != 0; }
    int TemplateId() const { return templateId_; }
    int EditId() const { return editId_; }
    QWidget* Edit() const;

protected:
    CReportPageDlg(int templateId, int editId, const store::LineList& field);
    virtual bool OnInitDialog();
    // Enter and Escape inside a page must neither end nor hide it.
    virtual void OnOK() {}
    virtual void OnCancel() {}

private:
    friend class ReportPageWindow;
    void ShowText();

    int templateId_;
    int editId_;
    const store::LineList& field_;
    std::string text_;
    int initialised_ = 0;
    QPointer<QWidget> window_;
};

class CSystemConfigPage : public CReportPageDlg {
public:
    explicit CSystemConfigPage(const store::ParameterStore& store);
};

class CNetworkConfigPage : public CReportPageDlg {
public:
    explicit CNetworkConfigPage(const store::ParameterStore& store);
};

class CSuppliesPage : public CReportPageDlg {
public:
    explicit CSuppliesPage(const store::ParameterStore& store);
};

class CErrorLogPage : public CReportPageDlg {
public:
    explicit CErrorLogPage(const store::ParameterStore& store);
};

}  // namespace vantrel::ui
