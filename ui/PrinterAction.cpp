#include "ui/PrinterAction.h"

#include <QApplication>
#include <QMetaObject>
#include <QPointer>
#include <exception>
#include <thread>

#include "link/BusyWait.h"
#include "ui/Prompter.h"
#include "ui/ProgressWindow.h"

namespace vantrel::ui {

using link::ActionContext;

bool RunPrinterAction(QWidget* owner, const std::function<void(const ActionContext&)>& action, const char* actionName)
{
    // The progress window takes the focus while it is up; it goes back to where it was.
    QPointer<QWidget> focus = QApplication::focusWidget();
    QPointer<QWidget> active = QApplication::activeWindow();
    ProgressWindow window(owner);
    window.SetActionName(QString::fromUtf8(actionName));
    window.show();  // at once: the user always sees that something is happening
    ActionContext context{&window.State(), &window.Token()};
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            action(context);
        } catch (...) {
            failure = std::current_exception();
        }
        // Ends the window's loop on the GUI thread, whenever that loop runs.
        QMetaObject::invokeMethod(&window, [&window] { window.done(QDialog::Accepted); }, Qt::QueuedConnection);
    });
    window.exec();
    worker.join();
    window.hide();
    if (active) {
        active->activateWindow();
        if (focus)
            focus->setFocus(Qt::OtherFocusReason);
    }
    if (failure)
        std::rethrow_exception(failure);
    return window.CancelPressed();
}

std::string BusyQuestion(const link::FailureCause& cause)
{
    return "The printer is busy: " + cause.Brief() + ".\n\nWait until it is free? (No: stop now.)";
}

link::ActionOutcome RunPrinterActionWaitingIfBusy(QWidget* owner, Prompter& prompter,
                                                  const std::function<link::ActionOutcome(const link::ActionContext&)>& action,
                                                  const char* actionName)
{
    link::ActionOutcome outcome;
    RunPrinterAction(owner, [&](const link::ActionContext& context) { outcome = action(context); }, actionName);
    if (!outcome.cause.PrinterBusy() || outcome.cancelled || !prompter.AskYesNo(owner, BusyQuestion(outcome.cause), ApplicationTitle()))
        return outcome;
    RunPrinterAction(owner, [&](const link::ActionContext& context) {
        link::BusyWait wait;
        wait.limit = std::chrono::hours(24);  // until the user cancels
        wait.cancel = context.cancel;
        wait.waiting = [&context](const link::FailureCause& cause, link::BusyWait::Duration waited) {
            if (context.progress)
                context.progress->StepStarted(1, 1, "Waiting for the printer (" + std::to_string(waited.count() / 1000) +
                                                        " s): " + cause.Brief());
        };
        outcome = link::RunWaitingWhileBusy([&] { return action(context); }, wait);
    }, actionName);
    return outcome;
}

}  // namespace vantrel::ui
