#pragma once
// Acts on the progress window of a printer action once it is up.
#include <QApplication>
#include <QTimer>
#include <functional>

#include "ui/ProgressWindow.h"

// Runs `then` on the progress window once it is up.
inline void WhenProgressShows(std::function<void(vantrel::ui::ProgressWindow&)> then)
{
    auto* poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, then] {
        auto* window = qobject_cast<vantrel::ui::ProgressWindow*>(QApplication::activeModalWidget());
        if (!window || !window->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        then(*window);
    });
    poll->start();
}
