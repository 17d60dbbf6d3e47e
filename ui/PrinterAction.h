#pragma once
// Runs one printer action off the GUI thread. While it runs, a progress window
// modal to the whole program shows its steps and offers Cancel; the GUI thread
// keeps repainting and answering, and takes no input for the printer. Returns
// when the action has ended.
#include <functional>

#include "link/ActionControl.h"
#include "link/ActionOutcome.h"

class QWidget;

namespace vantrel::ui {

// `owner` is the window the progress window sits over (none at start-up).
// `actionName` names the progress bar for assistive technology ("Reading the
// printer"). True when the user pressed Cancel.
bool RunPrinterAction(QWidget* owner, const std::function<void(const link::ActionContext&)>& action,
                      const char* actionName = "Printer action");

class Prompter;

// The question put when an action was refused because the printer is busy.
std::string BusyQuestion(const link::FailureCause& cause);

// Runs `action` as RunPrinterAction does. When it is refused because the
// printer is busy (a print job, another program, another machine), asks
// through `prompter` whether to wait: Yes runs it again under the progress
// window until the printer is free (the window says what it waits for;
// Cancel ends the wait); No keeps the refusal. Returns the last outcome.
link::ActionOutcome RunPrinterActionWaitingIfBusy(QWidget* owner, Prompter& prompter,
                                                  const std::function<link::ActionOutcome(const link::ActionContext&)>& action,
                                                  const char* actionName);

}  // namespace vantrel::ui
