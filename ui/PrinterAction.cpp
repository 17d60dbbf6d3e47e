#include "ui/PrinterAction.h"

#include <QApplication>
#include <QMetaObject>
#include <QPointer>
#include <exception>
#include <thread>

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

}  // namespace vantrel::ui
