#pragma once
// Runs one printer action off the GUI thread with no event loop of its own:
// the action runs on its worker while a progress window, modal to the whole
// program, shows its steps and offers Cancel; the GUI thread keeps repainting
// and answering, and takes no input for the printer. The action's end comes
// back to the GUI thread as a queued call that continues the caller's path.
// One action at a time: while one runs (its busy question included), another
// is refused.
#include <QObject>
#include <functional>
#include <string>

#include "link/ActionControl.h"
#include "link/ActionOutcome.h"
#include "params/SendOutcome.h"

class QWidget;

namespace vantrel::ui {

class Prompter;

using PrinterActionFunction = std::function<link::ActionOutcome(const link::ActionContext&)>;
using PrinterActionEnd = std::function<void(const link::ActionOutcome&)>;
// A send: its outcome carries the settings that may not have arrived.
using PrinterSendFunction = std::function<params::SendOutcome(const link::ActionContext&)>;
using PrinterSendEnd = std::function<void(const params::SendOutcome&)>;

// Whether a printer action runs, and when one has ended.
class PrinterActions : public QObject {
    Q_OBJECT
public:
    static PrinterActions& Instance();
    // From the start of an action until its continuation is called.
    bool Running() const { return running_; }

signals:
    // After an action's continuation has run.
    void Ended();

private:
    friend class ActionChain;
    bool running_ = false;
};

// Starts `action` and returns at once. `owner` is the window the progress
// window sits over (none at start-up); it must outlive the action.
// `actionName` names the progress bar for assistive technology ("Reading the
// printer"). When the action has ended, the progress window goes, the focus
// goes back to where it was, and `then` gets the outcome on the GUI thread.
// False, and nothing started, while another action runs.
bool StartPrinterAction(QWidget* owner, PrinterActionFunction action, const char* actionName, PrinterActionEnd then);

// The question put when an action was refused because the printer is busy.
std::string BusyQuestion(const link::FailureCause& cause);

// As StartPrinterAction. When the action is refused because the printer is
// busy (a print job, another program, another machine), asks through
// `prompter` whether to wait: Yes runs it again under the progress window
// until the printer is free (the window says what it waits for; Cancel ends
// the wait); No keeps the refusal. `then` gets the last outcome.
bool StartPrinterActionWaitingIfBusy(QWidget* owner, Prompter& prompter, PrinterActionFunction action,
                                     const char* actionName, PrinterActionEnd then);

// A send, as StartPrinterActionWaitingIfBusy: `then` gets the send's outcome
// of the last run whole (the settings that may not have arrived with it).
// After `then`, a send that did not wholly go through says so in a message
// box, with its cause in the details.
bool StartPrinterSendWaitingIfBusy(QWidget* owner, Prompter& prompter, PrinterSendFunction send,
                                   const char* actionName, PrinterSendEnd then = {});

// For a caller with no event loop running (the start-up read before the main
// window's loop, benchmarks, tests): starts the action as above and runs the
// GUI thread's loop until it has ended; never from inside a window's loop.
// Throws std::logic_error while another action runs. RunPrinterAction is true
// when the user pressed Cancel.
bool RunPrinterAction(QWidget* owner, const std::function<void(const link::ActionContext&)>& action,
                      const char* actionName = "Printer action");
link::ActionOutcome RunPrinterActionWaitingIfBusy(QWidget* owner, Prompter& prompter,
                                                  const PrinterActionFunction& action, const char* actionName);

}  // namespace vantrel::ui
