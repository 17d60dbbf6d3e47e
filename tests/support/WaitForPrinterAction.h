#pragma once
// Waits on the GUI thread's loop until the printer action under way (if any)
// has ended and its continuation has run: the windows start an action and
// return at once.
#include <QEventLoop>
#include <QTimer>

#include "support/WhenReady.h"
#include "ui/PrinterAction.h"

// True once no printer action runs; false when one still runs after the bound.
inline bool WaitForPrinterAction(int boundMs = GenerousBoundMs)
{
    vantrel::ui::PrinterActions& actions = vantrel::ui::PrinterActions::Instance();
    if (!actions.Running())
        return true;
    QEventLoop loop;
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&actions, &vantrel::ui::PrinterActions::Ended, &loop, [&] {
        if (!actions.Running())
            loop.quit();
    });
    bound.start(boundMs);
    loop.exec();
    return !actions.Running();
}
