/*
 * Stops the text cursor blinking after a quiet spell: a single-shot timer sets the application's
 * cursor flash time to 0 once `restsAfter` passes without a key press, mouse press or wheel event
 * in any object. The next such input restores the flash time read at construction and restarts the
 * timer.
 */
#include "ui/RestingCaret.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>

namespace vantrel::ui {

namespace {
class RestingCaret final : public QObject {
public:
    RestingCaret(QApplication& application, std::chrono::milliseconds restsAfter)
        : QObject(&application), flashTime_(application.cursorFlashTime())
    {
        rest_.setSingleShot(true);
        rest_.setInterval(restsAfter);
        connect(&rest_, &QTimer::timeout, this, [] { QApplication::setCursorFlashTime(0); });
        rest_.start();
        application.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::Wheel:
            // A flash time of 0 read at construction is never written back, so the caret then
            // stays still.
            if (QApplication::cursorFlashTime() == 0 && flashTime_ != 0)
                QApplication::setCursorFlashTime(flashTime_);
            rest_.start();
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    int flashTime_;
    QTimer rest_;
};
}  // namespace

void InstallRestingCaret(QApplication& application, std::chrono::milliseconds restsAfter)
{
    // The application is the parent and deletes the object with it.
    new RestingCaret(application, restsAfter);
}

}  // namespace vantrel::ui
