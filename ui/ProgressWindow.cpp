/*
 * ProgressState is written under a mutex from any thread and read back whole as a snapshot.
 * ProgressWindow polls that snapshot on a timer, showing the step text and moving the bar. Cancel,
 * Escape and the close button all set the window's cancel token instead of closing it.
 */
#include "ui/ProgressWindow.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/AppIcon.h"
#include "ui/Prompter.h"

namespace vantrel::ui {

void ProgressState::StepStarted(int number, int count, const std::string& text)
{
    std::lock_guard lock(mutex_);
    // A new step resets the line count to 0.
    now_ = Snapshot{number, count, text, 0};
}

void ProgressState::LinesRead(std::size_t lines)
{
    std::lock_guard lock(mutex_);
    now_.lines = lines;
}

ProgressState::Snapshot ProgressState::Read() const
{
    std::lock_guard lock(mutex_);
    return now_;
}

QString ProgressText(const ProgressState::Snapshot& step)
{
    return QString::fromStdString(link::StepText(step.text, step.lines));
}

ProgressWindow::ProgressWindow(QWidget* owner) : QDialog(owner)
{
    setWindowTitle(QString::fromStdString(ApplicationTitle()));
    setWindowIcon(ApplicationIcon());
    setWindowModality(Qt::ApplicationModal);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    step_ = new QLabel(QStringLiteral("Connecting to the printer"), this);
    step_->setMinimumWidth(360);
    bar_ = new QProgressBar(this);
    // The range 0 to 1 at 0 holds until the first step that has a count.
    bar_->setRange(0, 1);
    bar_->setValue(0);
    bar_->setTextVisible(false);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setAutoDefault(false);
    cancel_->setAccessibleDescription(QStringLiteral("Stops the printer action after the request under way"));
    step_->setAccessibleName(QStringLiteral("Step"));
    bar_->setAccessibleName(QStringLiteral("Printer action"));
    connect(cancel_, &QPushButton::clicked, this, &ProgressWindow::PressCancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(step_);
    layout->addWidget(bar_);
    layout->addWidget(cancel_, 0, Qt::AlignRight);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    timer_ = new QTimer(this);
    // Polling lets the GUI thread read the snapshot on its own schedule, so state writers never
    // touch a widget.
    timer_->setInterval(PollMilliseconds);
    connect(timer_, &QTimer::timeout, this, &ProgressWindow::ShowState);
    timer_->start();
}

void ProgressWindow::SetActionName(const QString& name)
{
    bar_->setAccessibleName(name);
}

void ProgressWindow::ShowState()
{
    ProgressState::Snapshot now = state_.Read();
    if (now.count > 0) {
        bar_->setRange(0, now.count);
        // The step under way is counted from 1, so the bar shows finished steps: step 2 of 5 shows
        // 1 of 5.
        bar_->setValue(now.number - 1);
    }
    // While cancelling, this text replaces any step text.
    if (token_.Cancelled())
        step_->setText(QStringLiteral("Cancelling: closing the printer's session"));
    else if (!now.text.empty())
        step_->setText(ProgressText(now));
    // The bar tells a listener the step too; set only on a change, as each change is announced.
    if (bar_->accessibleDescription() != step_->text())
        bar_->setAccessibleDescription(step_->text());
}

void ProgressWindow::PressCancel()
{
    token_.Cancel();
    // The button works once; ShowState runs at once so the text changes without waiting for the
    // timer.
    cancel_->setEnabled(false);
    ShowState();
}

void ProgressWindow::reject()
{
    // The window closes when the action has ended, not before.
    PressCancel();
}

}  // namespace vantrel::ui
