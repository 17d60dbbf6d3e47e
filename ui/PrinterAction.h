#pragma once
// Runs one printer action off the GUI thread. While it runs, a progress window
// modal to the whole program shows its steps and offers Cancel; the GUI thread
// keeps repainting and answering, and takes no input for the printer. Returns
// when the action has ended.
#include <functional>

#include "link/ActionControl.h"

class QWidget;

namespace vantrel::ui {

// `owner` is the window the progress window sits over (none at start-up).
// `actionName` names the progress bar for assistive technology ("Reading the
// printer"). True when the user pressed Cancel.
bool RunPrinterAction(QWidget* owner, const std::function<void(const link::ActionContext&)>& action,
                      const char* actionName = "Printer action");

}  // namespace vantrel::ui
