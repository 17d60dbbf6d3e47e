#pragma once
// The four read-only report pages of the Backup and Restore page: each shows
// one report line list of the store in a multi-line, fixed-pitch edit, one
// report line per row.
#include <QPointer>
#include <QString>
#include <string>

#include "store/ParameterStore.h"
#include "ui/ReportTabWidget.h"

class QWidget;

namespace vantrel::ui {

class ReportPageWindow;

// The page text: every line followed by "\r\n", except a line that is exactly
// "\r\n", which stands alone (a blank row).
std::string BuildReportText(const store::LineList& lines);
// The text as the edit shows it: bytes as Latin-1, each "\r\n" one line
// break; a lone "\n" or "\r" breaks no row and is shown as nothing.
QString ReportDisplayText(const std::string& text);

class ReportTextPage : public TabPage {
public:
    ~ReportTextPage() override;
    ReportTextPage(const ReportTextPage&) = delete;
    ReportTextPage& operator=(const ReportTextPage&) = delete;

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
    ReportTextPage(int templateId, int editId, const store::LineList& field);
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

class SystemConfigPage : public ReportTextPage {
public:
    explicit SystemConfigPage(const store::ParameterStore& store);
};

class NetworkConfigPage : public ReportTextPage {
public:
    explicit NetworkConfigPage(const store::ParameterStore& store);
};

class SuppliesPage : public ReportTextPage {
public:
    explicit SuppliesPage(const store::ParameterStore& store);
};

class ErrorLogPage : public ReportTextPage {
public:
    explicit ErrorLogPage(const store::ParameterStore& store);
};

}  // namespace vantrel::ui
