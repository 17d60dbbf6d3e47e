#pragma once
// Acts on the progress window of a printer action once it is up.
#include <QApplication>
#include <functional>
#include <gtest/gtest.h>

#include "support/WhenReady.h"
#include "ui/ProgressWindow.h"

// Runs `then` on the progress window once it is up.
inline void WhenProgressShows(std::function<void(vantrel::ui::ProgressWindow&)> then)
{
    const auto window = [] { return qobject_cast<vantrel::ui::ProgressWindow*>(QApplication::activeModalWidget()); };
    WhenReady(
        qApp, [window] { return window() && window()->isVisible(); }, [window, then] { then(*window()); },
        [] { ADD_FAILURE() << "no progress window"; });
}
