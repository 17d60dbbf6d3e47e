#include "ui/ReportPages.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>
#include <utility>

#include "res/ControlIds.h"
#include "ui/DialogBuilder.h"

namespace vantrel::ui {

using res::FindDialogTemplate;
using store::LineList;
using store::ParameterStore;

// A report page's window. Enter and Escape that reach it go to the page's
// OK and Cancel handlers and stop here, so they never reach an enclosing dialog.
class ReportPageWindow : public QWidget {
public:
    ReportPageWindow(ReportTextPage& page, QWidget* parent) : QWidget(parent), page_(page) {}

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            page_.OnOK();
            event->accept();
            return;
        case Qt::Key_Escape:
            page_.OnCancel();
            event->accept();
            return;
        default:
            QWidget::keyPressEvent(event);
        }
    }

private:
    ReportTextPage& page_;
};

std::string BuildReportText(const LineList& lines)
{
    std::size_t total = 0;
    for (const std::string& line : lines)
        total += line.size() + 2;
    std::string text;
    text.reserve(total);
    for (const std::string& line : lines) {
        text += line;
        if (line != "\r\n")
            text += "\r\n";
    }
    return text;
}

QString ReportDisplayText(const std::string& text)
{
    // Qt's editor starts a new row at "\n" and at "\r" alike; here only the
    // pair "\r\n" is a row break. A lone "\n" or "\r" stays on its row and is
    // shown as nothing (the page's text keeps it).
    QString shown;
    shown.reserve(static_cast<qsizetype>(text.size()));
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            shown += QLatin1Char('\n');
            ++i;
        } else if (c != '\r' && c != '\n') {
            shown += QLatin1Char(c);
        }
    }
    return shown;
}

ReportTextPage::ReportTextPage(int templateId, int editId, const LineList& field)
    : templateId_(templateId), editId_(editId), field_(field)
{
}

ReportTextPage::~ReportTextPage() { DestroyWindow(); }

bool ReportTextPage::Create(QWidget* parent)
{
    if (window_)
        return false;
    window_ = new ReportPageWindow(*this, parent);
    window_->hide();  // the templates are not visible on creation
    return OnInitDialog();
}

QWidget* ReportTextPage::Window() const { return window_; }

void ReportTextPage::DestroyWindow() { delete window_.data(); }

QWidget* ReportTextPage::Edit() const { return window_ ? ControlById(*window_, editId_) : nullptr; }

bool ReportTextPage::OnInitDialog()
{
    BuildDialog(*window_, FindDialogTemplate(templateId_));
    // The tab control sizes the page; the edit keeps its template rectangle.
    window_->setMinimumSize(0, 0);
    window_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    if (auto* edit = qobject_cast<QPlainTextEdit*>(Edit())) {
        edit->setLineWrapMode(QPlainTextEdit::NoWrap);
        edit->setReadOnly(true);
    } else if (auto* rich = qobject_cast<QTextEdit*>(Edit())) {
        rich->setLineWrapMode(QTextEdit::NoWrap);
        rich->setReadOnly(true);
    }
    initialised_ = 1;
    text_ = BuildReportText(field_);
    ShowText();
    return true;
}

void ReportTextPage::RefreshFromStore()
{
    if (initialised_ == 0 || !window_)
        return;
    std::string text = BuildReportText(field_);
    // The edit is only given a different text: an unchanged report keeps its
    // scroll position, and a Refresh that changed nothing costs next to nothing.
    if (text == text_)
        return;
    text_ = std::move(text);
    ShowText();
}

void ReportTextPage::ShowText()
{
    QWidget* edit = Edit();
    const QString shown = ReportDisplayText(text_);
    if (auto* plain = qobject_cast<QPlainTextEdit*>(edit))
        plain->setPlainText(shown);
    else if (auto* rich = qobject_cast<QTextEdit*>(edit))
        rich->setPlainText(shown);
    else if (auto* line = qobject_cast<QLineEdit*>(edit))
        line->setText(shown);
}

using namespace res::control_ids::report_pages;
SystemConfigPage::SystemConfigPage(const ParameterStore& store)
    : ReportTextPage(SystemTemplate, SystemEdit, store.systemData) {}
NetworkConfigPage::NetworkConfigPage(const ParameterStore& store)
    : ReportTextPage(NetworkConfigTemplate, NetworkConfigEdit, store.networkConfigData) {}
SuppliesPage::SuppliesPage(const ParameterStore& store)
    : ReportTextPage(SuppliesTemplate, SuppliesEdit, store.suppliesData) {}
ErrorLogPage::ErrorLogPage(const ParameterStore& store)
    : ReportTextPage(ErrorLogTemplate, ErrorLogEdit, store.errorLogData) {}

}  // namespace vantrel::ui
