#pragma once
#include <QTest>
#include <QWidget>

// Focus events and editingFinished reach offscreen widgets only in the active window.
inline bool ShowActive(QWidget& window)
{
    window.show();
    window.activateWindow();
    return QTest::qWaitForWindowActive(&window);
}
