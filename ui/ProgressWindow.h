#pragma once
// The small window shown while a printer action runs: the step in words, a bar
// over the action's steps, and Cancel (Escape and the close box press it too).
// The action reports from its own thread into ProgressState; the window reads
// it on a short timer, so a flood of reports never floods the event queue.
#include <QDialog>
#include <mutex>
#include <string>

#include "link/ActionControl.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace vantrel::ui {

class ProgressState : public link::ActionProgress {
public:
    struct Snapshot {
        int number = 0;
        int count = 0;
        std::string text;
        std::size_t lines = 0;
    };
    void StepStarted(int number, int count, const std::string& text) override;
    void LinesRead(std::size_t lines) override;
    Snapshot Read() const;

private:
    mutable std::mutex mutex_;
    Snapshot now_;
};

// "Reading the system report: 1,234 lines"
QString ProgressText(const ProgressState::Snapshot& step);

class ProgressWindow : public QDialog {
    Q_OBJECT
public:
    static constexpr int PollMilliseconds = 50;

    explicit ProgressWindow(QWidget* owner);

    ProgressState& State() { return state_; }
    const link::CancelToken& Token() const { return token_; }
    bool CancelPressed() const { return token_.Cancelled(); }
    QPushButton* CancelButton() const { return cancel_; }
    QProgressBar* Bar() const { return bar_; }
    // Names the bar after the action for assistive technology.
    void SetActionName(const QString& name);
    // Shows the latest step; the timer calls it.
    void ShowState();

public slots:
    void reject() override;  // Escape and the close box: Cancel, never a close

private:
    void PressCancel();

    ProgressState state_;
    link::CancelToken token_;
    QLabel* step_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QTimer* timer_ = nullptr;
};

}  // namespace vantrel::ui
