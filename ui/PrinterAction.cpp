#include "ui/PrinterAction.h"

#include <QApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QPointer>
#include <exception>
#include <memory>
#include <stdexcept>
#include <thread>

#include "link/BusyWait.h"
#include "ui/ProgressWindow.h"
#include "ui/Prompter.h"

namespace vantrel::ui {

using link::ActionContext;
using link::ActionOutcome;

PrinterActions& PrinterActions::Instance()
{
    static PrinterActions actions;
    return actions;
}

// Keeps the one-action-at-a-time mark over a chain of runs (an action and its
// wait for a busy printer).
class ActionChain {
public:
    static bool Begin()
    {
        PrinterActions& actions = PrinterActions::Instance();
        if (actions.running_)
            return false;
        actions.running_ = true;
        return true;
    }
    static void End(const PrinterActionEnd& then, const ActionOutcome& outcome)
    {
        PrinterActions& actions = PrinterActions::Instance();
        actions.running_ = false;
        if (then)
            then(outcome);
        emit actions.Ended();
    }
    static void Abandon() { PrinterActions::Instance().running_ = false; }
};

namespace {

// One run of an action on its worker under its progress window. It keeps
// itself until its end has been delivered, then goes with the queued call
// that delivered it.
class ActionRun {
public:
    ActionRun(QWidget* owner, PrinterActionFunction action, const char* actionName, PrinterActionEnd end)
        : owner_(owner), action_(std::move(action)), actionName_(actionName), end_(std::move(end))
    {
    }

    void Start(std::shared_ptr<ActionRun> self)
    {
        self_ = std::move(self);
        // The progress window takes the focus while it is up; it goes back to where it was.
        focus_ = QApplication::focusWidget();
        active_ = QApplication::activeWindow();
        window_ = new ProgressWindow(owner_);
        window_->SetActionName(QString::fromUtf8(actionName_));
        window_->show();  // at once: the user always sees that something is happening
        const ActionContext context{&window_->State(), &window_->Token()};
        worker_ = std::thread([this, context] {
            try {
                outcome_ = action_(context);
            } catch (...) {
                failure_ = std::current_exception();
            }
            // The end, on the GUI thread, whenever its loop comes to it.
            QMetaObject::invokeMethod(&PrinterActions::Instance(), [this] { Finish(); }, Qt::QueuedConnection);
        });
    }

private:
    void Finish()
    {
        const std::shared_ptr<ActionRun> keep = std::move(self_);  // until this call returns
        worker_.join();
        window_->hide();
        delete window_.data();
        if (active_) {
            active_->activateWindow();
            if (focus_)
                focus_->setFocus(Qt::OtherFocusReason);
        }
        if (failure_) {
            ActionChain::Abandon();
            std::rethrow_exception(failure_);
        }
        end_(outcome_);
    }

    std::shared_ptr<ActionRun> self_;
    QWidget* owner_;
    PrinterActionFunction action_;
    const char* actionName_;
    PrinterActionEnd end_;
    QPointer<ProgressWindow> window_;
    QPointer<QWidget> focus_;
    QPointer<QWidget> active_;
    std::thread worker_;
    ActionOutcome outcome_;
    std::exception_ptr failure_;
};

void Launch(QWidget* owner, PrinterActionFunction action, const char* actionName, PrinterActionEnd end)
{
    auto run = std::make_shared<ActionRun>(owner, std::move(action), actionName, std::move(end));
    run->Start(run);
}

// `action` again and again until the printer is no longer busy or the user cancels.
PrinterActionFunction WaitingWhileBusy(PrinterActionFunction action)
{
    return [action = std::move(action)](const ActionContext& context) {
        link::BusyWait wait;
        wait.limit = std::chrono::hours(24);  // until the user cancels
        wait.cancel = context.cancel;
        wait.waiting = [&context](const link::FailureCause& cause, link::BusyWait::Duration waited) {
            if (context.progress)
                context.progress->StepStarted(1, 1, "Waiting for the printer (" + std::to_string(waited.count() / 1000) +
                                                        " s): " + cause.Brief());
        };
        return link::RunWaitingWhileBusy([&] { return action(context); }, wait);
    };
}

}  // namespace

bool StartPrinterAction(QWidget* owner, PrinterActionFunction action, const char* actionName, PrinterActionEnd then)
{
    if (!ActionChain::Begin())
        return false;
    Launch(owner, std::move(action), actionName,
           [then = std::move(then)](const ActionOutcome& outcome) { ActionChain::End(then, outcome); });
    return true;
}

std::string BusyQuestion(const link::FailureCause& cause)
{
    return "The printer is busy: " + cause.Brief() + ".\n\nWait until it is free? (No: stop now.)";
}

bool StartPrinterActionWaitingIfBusy(QWidget* owner, Prompter& prompter, PrinterActionFunction action,
                                     const char* actionName, PrinterActionEnd then)
{
    if (!ActionChain::Begin())
        return false;
    const QPointer<QWidget> ownerAlive = owner;
    auto first = [owner, ownerAlive, &prompter, action, actionName, then](const ActionOutcome& outcome) {
        const bool ownerGone = owner && !ownerAlive;
        if (!outcome.cause.PrinterBusy() || outcome.cancelled || ownerGone ||
            !prompter.AskYesNo(owner, BusyQuestion(outcome.cause), ApplicationTitle())) {
            ActionChain::End(then, outcome);
            return;
        }
        Launch(owner, WaitingWhileBusy(action), actionName,
               [then](const ActionOutcome& last) { ActionChain::End(then, last); });
    };
    Launch(owner, action, actionName, std::move(first));
    return true;
}

bool StartPrinterSendWaitingIfBusy(QWidget* owner, Prompter& prompter, PrinterSendFunction send,
                                   const char* actionName, PrinterSendEnd then)
{
    // Each run leaves its send's outcome here on its worker; the end, on the
    // GUI thread after the last worker has been joined, hands it on.
    auto sent = std::make_shared<params::SendOutcome>();
    return StartPrinterActionWaitingIfBusy(
        owner, prompter,
        [send = std::move(send), sent](const ActionContext& context) {
            *sent = send(context);
            return sent->action;
        },
        actionName, [&prompter, sent, then = std::move(then)](const ActionOutcome&) {
            if (then)
                then(*sent);
            if (!sent->Applied())
                prompter.ShowMessage(params::SendOutcomeMessage(*sent), sent->action.Details());
        });
}

namespace {
// Runs the loop until `start` has had its action end; the action's exception, if any, comes out here.
ActionOutcome RunUntilEnded(const std::function<bool(PrinterActionEnd)>& start)
{
    QEventLoop loop;
    bool ended = false;
    ActionOutcome last;
    if (!start([&](const ActionOutcome& outcome) {
            last = outcome;
            ended = true;
            loop.quit();
        }))
        throw std::logic_error("a printer action is under way already");
    if (!ended)
        loop.exec();
    return last;
}

// `action` with what it throws kept for the caller's thread.
PrinterActionFunction Keeping(std::exception_ptr& failure, PrinterActionFunction action)
{
    return [&failure, action = std::move(action)](const ActionContext& context) {
        try {
            return action(context);
        } catch (...) {
            failure = std::current_exception();
            return ActionOutcome{};
        }
    };
}
}  // namespace

bool RunPrinterAction(QWidget* owner, const std::function<void(const ActionContext&)>& action, const char* actionName)
{
    std::exception_ptr failure;
    const PrinterActionFunction run = Keeping(failure, [&action](const ActionContext& context) {
        action(context);
        ActionOutcome outcome;
        outcome.cancelled = context.Cancelled();
        return outcome;
    });
    const ActionOutcome outcome =
        RunUntilEnded([&](PrinterActionEnd end) { return StartPrinterAction(owner, run, actionName, std::move(end)); });
    if (failure)
        std::rethrow_exception(failure);
    return outcome.cancelled;
}

ActionOutcome RunPrinterActionWaitingIfBusy(QWidget* owner, Prompter& prompter, const PrinterActionFunction& action,
                                            const char* actionName)
{
    std::exception_ptr failure;
    const PrinterActionFunction run = Keeping(failure, action);
    const ActionOutcome outcome = RunUntilEnded([&](PrinterActionEnd end) {
        return StartPrinterActionWaitingIfBusy(owner, prompter, run, actionName, std::move(end));
    });
    if (failure)
        std::rethrow_exception(failure);
    return outcome;
}

}  // namespace vantrel::ui
