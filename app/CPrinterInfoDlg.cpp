/*
 * Runs the main window. It is built from its template, with Exit rejecting and Refresh reading
 * again. DoModal first runs OnInitDialog, which adds the About action, probes the printer, reads
 * it under a progress window, builds the sheet and takes the window mutex. The model text lives in
 * modelText_: ShowModelText puts it into its label and TakeModelText takes it back when OK closes
 * the window.
 */
#include "app/CPrinterInfoDlg.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLabel>

#include "app/CAboutDlg.h"
#include "app/CPrinterInfoApp.h"
#include "app/TopLevelFlags.h"
#include "ui/AppIcon.h"
#include "ui/DialogBuilder.h"
#include "ui/PrinterAction.h"
#include "ui/Prompter.h"

namespace {
constexpr int ExitButtonId = control_ids::main_window::Exit;
constexpr int RefreshButtonId = control_ids::main_window::Refresh;
constexpr int ModelTextId = control_ids::main_window::ModelText;
}  // namespace

CPrinterInfoDlg::CPrinterInfoDlg(CPrinterInfoApp& app, QWidget* parent)
    : QDialog(parent), app_(app), queries_(app.MainSession(), app.Store())
{
    const DialogTemplate& dialog = FindDialogTemplate(TemplateId);
    setWindowFlags(TopLevelFlags(dialog));
    BuildDialog(*this, dialog);
    connect(&RequiredControl<QAbstractButton>(*this, ExitButtonId), &QAbstractButton::clicked, this,
            &CPrinterInfoDlg::reject);
    connect(&RequiredControl<QAbstractButton>(*this, RefreshButtonId), &QAbstractButton::clicked, this,
            &CPrinterInfoDlg::OnRefresh);
}

CPrinterInfoDlg::~CPrinterInfoDlg()
{
    DestroyWindow();
}

int CPrinterInfoDlg::DoModal()
{
    // False only after a failed probe that ended the process. The -1 then tells the caller that no
    // window was shown.
    if (!OnInitDialog())
        return -1;
    return exec();
}

bool CPrinterInfoDlg::OnInitDialog()
{
    ShowModelText();

    // No window menu can be extended here: the About item goes to the
    // window's context menu and to F1.
    const std::string about = LoadStringResource(IdsAboutBox);
    // Without the string, no separator, action or context menu is added, so F1 does nothing.
    if (!about.empty()) {
        auto* separator = new QAction(this);
        separator->setSeparator(true);
        addAction(separator);
        aboutAction_ = new QAction(QString::fromStdString(about), this);
        aboutAction_->setShortcut(QKeySequence(Qt::Key_F1));
        // WindowShortcut lets F1 work wherever the focus is inside this window.
        aboutAction_->setShortcutContext(Qt::WindowShortcut);
        connect(aboutAction_, &QAction::triggered, this, &CPrinterInfoDlg::OnAbout);
        addAction(aboutAction_);
        setContextMenuPolicy(Qt::ActionsContextMenu);
    }

    setWindowIcon(ApplicationIcon());

    if (app_.Library().ProbePrinter() == -1) {
        // The library has shown "Printer not responding!" already.
        app_.EndProcessAfterFailedProbe();
        return false;
    }

    app_.Messages().ShowMessage(StartupWaitText);

    // The progress window stands in for the main window until the read has ended.
    RunPrinterAction(nullptr, [this](const ActionContext& context) { queries_.ReadAtStartup(context); });
    // Copied only after the read has filled queries_. The first ShowModelText call above still
    // showed the text from before it.
    modelText_ = queries_.ModelText;

    sheet_ = BuildMainSheet(*this, app_);

    ShowModelText();

    // Taken only once the printer has answered and been read. DestroyWindow, also run by the
    // destructor, closes it.
    mutex_.Create(MainWindowMutexName);
    return true;
}

void CPrinterInfoDlg::ShowModelText()
{
    RequiredControl<QLabel>(*this, ModelTextId)
        .setText(QString::fromLatin1(modelText_.data(), static_cast<qsizetype>(modelText_.size())));
}

void CPrinterInfoDlg::TakeModelText()
{
    // toLatin1 mirrors the fromLatin1 of ShowModelText, so Latin-1 text makes the round trip
    // unchanged.
    modelText_ = RequiredControl<QLabel>(*this, ModelTextId).text().toLatin1().toStdString();
}

void CPrinterInfoDlg::OnRefresh()
{
    // The wait cursor covers both the blocking read and the page refresh. The one restore below
    // pairs with this one set.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    RunPrinterAction(this, [this](const ActionContext& context) { queries_.ReadOnRefresh(context); });
    RefreshPages(sheet_);
    QApplication::restoreOverrideCursor();
}

void CPrinterInfoDlg::OnAbout()
{
    CAboutDlg about(this);
    about.exec();
}

void CPrinterInfoDlg::accept()
{
    // OK: take the controls' data back, then close.
    TakeModelText();
    QDialog::accept();
}

void CPrinterInfoDlg::DestroyWindow()
{
    mutex_.Close();
}
