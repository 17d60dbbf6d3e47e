#include "app/MainDialog.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <algorithm>

#include "app/AboutDialog.h"
#include "app/PrinterBar.h"
#include "app/ToolApplication.h"
#include "pages/DirectSettingPage.h"
#include "app/TopLevelFlags.h"
#include "ui/AppIcon.h"
#include "ui/DialogBuilder.h"
#include "ui/PrinterAction.h"
#include "ui/Prompter.h"

namespace vantrel::app {

using link::ActionContext;
using link::ActionOutcome;
using params::ReadStatusLine;
using res::DialogTemplate;
using res::FindDialogTemplate;
using res::IdsAboutBox;
using res::LoadStringResource;
using ui::ApplicationIcon;
using ui::BuildDialog;
using ui::DialogUnitsFor;
using ui::RequiredControl;
using ui::RunPrinterActionWaitingIfBusy;
using ui::StartPrinterActionWaitingIfBusy;
using ui::UnsentEditsAnswer;

namespace {
constexpr int ExitButtonId = res::control_ids::main_window::Exit;
constexpr int RefreshButtonId = res::control_ids::main_window::Refresh;
constexpr int ModelTextId = res::control_ids::main_window::ModelText;
constexpr int ModelLabelId = res::control_ids::main_window::ModelLabel;
// Room above and below the status line (dialog units).
constexpr int StatusGap = 4;
}  // namespace

MainDialog::MainDialog(ToolApplication& app, QWidget* parent)
    : QDialog(parent), app_(app), queries_(app.MainSession(), app.Store())
{
    const DialogTemplate& dialog = FindDialogTemplate(TemplateId);
    setWindowFlags(TopLevelFlags(dialog));
    BuildDialog(*this, dialog);
    connect(&RequiredControl<QAbstractButton>(*this, ExitButtonId), &QAbstractButton::clicked, this,
            &MainDialog::reject);
    connect(&RequiredControl<QAbstractButton>(*this, RefreshButtonId), &QAbstractButton::clicked, this,
            &MainDialog::OnRefresh);
    readStatus_ = new QLabel(this);
    readStatus_->setObjectName(QStringLiteral("readStatus"));
    readStatus_->setWordWrap(true);
    readStatus_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    readStatus_->setStyleSheet(QStringLiteral("color: #a00000;"));
    readStatus_->hide();
}

MainDialog::~MainDialog()
{
    DestroyWindow();
}

int MainDialog::DoModal()
{
    if (!OnInitDialog())
        return -1;
    return exec();
}

bool MainDialog::OnInitDialog()
{
    ShowModelText();

    // No window menu can be extended here: the About item goes to the
    // window's context menu and to F1.
    const std::string about = LoadStringResource(IdsAboutBox);
    if (!about.empty()) {
        auto* separator = new QAction(this);
        separator->setSeparator(true);
        addAction(separator);
        aboutAction_ = new QAction(QString::fromStdString(about), this);
        aboutAction_->setShortcut(QKeySequence(Qt::Key_F1));
        aboutAction_->setShortcutContext(Qt::WindowShortcut);
        connect(aboutAction_, &QAction::triggered, this, &MainDialog::OnAbout);
        addAction(aboutAction_);
        setContextMenuPolicy(Qt::ActionsContextMenu);
    }

    setWindowIcon(ApplicationIcon());

    if (app_.Library().ProbePrinter() == -1) {
        // The library has shown "Printer not responding!" already.
        app_.EndProcessAfterFailedProbe();
        return false;
    }
    app_.Store().deviceId = app_.Library().DeviceId();
    // Every later request goes to the printer that answered, whatever else
    // is plugged in: values of two printers never mix.
    const std::optional<link::PrinterInterfaceInfo> probed = app_.Library().ProbedPrinter();
    if (probed)
        app_.Connection().ChoosePrinter(probed->path);

    app_.Messages().ShowMessage(StartupWaitText);

    // The progress window stands in for the main window until the read has ended.
    ActionOutcome read = RunPrinterActionWaitingIfBusy(
        nullptr, app_.Messages(), [this](const ActionContext& context) { return queries_.ReadAtStartup(context); },
        "Reading the printer");
    modelText_ = queries_.ModelText();

    sheet_ = BuildMainSheet(*this, app_);
    sheetWindowSize_ = size();
    printerBar_ = new PrinterBar(app_, this);
    connect(printerBar_, &PrinterBar::Changed, this, &MainDialog::PlaceReadStatus);
    connect(printerBar_, &PrinterBar::SwitchRequested, this,
            [this](const QString& path) { SwitchPrinter(path.toStdString()); });
    if (probed)
        printerBar_->Follow({*probed, app_.Store().deviceId});
    ShowReadOutcome(read, false);

    ShowModelText();

    mutex_.Create(MainWindowMutexName);
    return true;
}

void MainDialog::ShowModelText()
{
    RequiredControl<QLabel>(*this, ModelTextId)
        .setText(QString::fromLatin1(modelText_.data(), static_cast<qsizetype>(modelText_.size())));
}

void MainDialog::TakeModelText()
{
    modelText_ = RequiredControl<QLabel>(*this, ModelTextId).text().toLatin1().toStdString();
}

void MainDialog::OnRefresh()
{
    StartRead(false);
}

void MainDialog::StartRead(bool newPrinter)
{
    // The read goes on under its progress window; its end shows what it found.
    // While another printer action runs, nothing starts. A new printer is
    // read as at start-up, its model with it.
    const bool started = StartPrinterActionWaitingIfBusy(
        this, app_.Messages(),
        [this, newPrinter](const ActionContext& context) {
            return newPrinter ? queries_.ReadAtStartup(context) : queries_.ReadOnRefresh(context);
        },
        newPrinter ? "Reading the printer" : "Reading the printer again", [this, newPrinter](const ActionOutcome& read) {
            if (newPrinter) {
                modelText_ = queries_.ModelText();
                ShowModelText();
            }
            ShowReadOutcome(read, !newPrinter);
            RefreshPages(sheet_);
            QApplication::restoreOverrideCursor();
        });
    if (started)
        QApplication::setOverrideCursor(Qt::WaitCursor);
}

void MainDialog::ShowReadOutcome(const ActionOutcome& outcome, bool refresh)
{
    // No box: the failures of a read are shown nowhere else, and stay so.
    const QString line = QString::fromLocal8Bit(ReadStatusLine(outcome, refresh));
    const QString details = QString::fromLocal8Bit(outcome.Details());
    readStatus_->setText(line);
    readStatus_->setToolTip(details);
    readStatus_->setAccessibleName(line);
    readStatus_->setAccessibleDescription(details);
    readStatus_->setVisible(!line.isEmpty());
    PlaceReadStatus();
}

void MainDialog::PlaceReadStatus()
{
    // Below the buttons, the printer line, then the read's status line, each
    // from the Model label's left edge to as far from the right edge, wrapped
    // to that width; the window grows by what the lines need while they are
    // shown and has the sheet's size again when they are not.
    const QRect refresh = RequiredControl<QAbstractButton>(*this, RefreshButtonId).geometry();
    const QRect exit = RequiredControl<QAbstractButton>(*this, ExitButtonId).geometry();
    const int gap = DialogUnitsFor(font()).ToPixelsY(StatusGap);
    const int left = RequiredControl<QLabel>(*this, ModelLabelId).x();
    int top = std::max(refresh.bottom(), exit.bottom()) + 1 + gap;
    const int width = sheetWindowSize_.width() - 2 * left;
    int bottom = sheetWindowSize_.height();
    for (QWidget* line : {static_cast<QWidget*>(printerBar_), static_cast<QWidget*>(readStatus_)}) {
        if (!line || line->isHidden())
            continue;
        const int height = line->hasHeightForWidth() ? line->heightForWidth(width) : line->sizeHint().height();
        line->setGeometry(left, top, width, height);
        top += height + gap;
        bottom = std::max(bottom, top);
    }
    setFixedSize(sheetWindowSize_.width(), bottom);
}

void MainDialog::SwitchPrinter(const std::string& path)
{
    if (ui::PrinterActions::Instance().Running())
        return;
    // Edits not sent go to the printer they were made for, or are thrown away, first.
    const auto read = [this, path] { ReadSwitchedPrinter(path); };
    if (MayEnd(read))
        read();
}

void MainDialog::ReadSwitchedPrinter(const std::string& path)
{
    if (!printerBar_->SwitchTo(path))
        return;  // it left meanwhile: the line says so
    // Nothing of the printer left behind stays on the pages.
    app_.Store() = store::ParameterStore{};
    app_.Store().deviceId = printerBar_->Followed()->Current().deviceId;
    if (sheet_.settingPage)
        sheet_.settingPage->ForgetEdits();
    RefreshPages(sheet_);
    modelText_.clear();
    ShowModelText();
    StartRead(true);
}

void MainDialog::OnAbout()
{
    AboutDialog about(this);
    about.exec();
}

bool MainDialog::MayEnd(const std::function<void()>& end)
{
    // Not while a printer action runs: its end still comes to this window.
    if (ui::PrinterActions::Instance().Running())
        return false;
    if (!sheet_.settingPage)
        return true;
    const std::string question = sheet_.settingPage->UnsentEditsQuestion();
    if (question.empty())
        return true;
    switch (app_.Messages().AskUnsentEdits(this, question)) {
    case UnsentEditsAnswer::Send:
        // A send that did not go through has said so; the window stays.
        sheet_.settingPage->SendTypedEdits([end](const params::SendOutcome& sent) {
            if (sent.Applied())
                end();
        });
        return false;
    case UnsentEditsAnswer::Discard:
        return true;
    case UnsentEditsAnswer::Stay:
        break;
    }
    return false;
}

void MainDialog::accept()
{
    // OK: take the controls' data back, then close.
    const auto end = [this] {
        TakeModelText();
        QDialog::accept();
    };
    if (MayEnd(end))
        end();
}

void MainDialog::reject()
{
    const auto end = [this] { QDialog::reject(); };
    if (MayEnd(end))
        end();
}

void MainDialog::keyPressEvent(QKeyEvent* event)
{
    // Enter that no control took: on a button it presses the button, elsewhere
    // it is the window's OK command.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        if (auto* button = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
            button && button->isEnabled() && isAncestorOf(button))
            button->click();
        else
            accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void MainDialog::DestroyWindow()
{
    mutex_.Close();
}

}  // namespace vantrel::app
