#pragma once
// Acts once a condition holds, looking again every few milliseconds on the
// GUI thread's event loop: the GUI tests wait for the event they need (a
// window up, a state reported), never a fixed time.
#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>

// Far beyond what any wait here takes, even on a loaded machine.
inline constexpr int GenerousBoundMs = 30000;

// Runs `then` once `ready` is true; when it is not within `boundMs`, runs
// `timedOut` instead (where the test must still end its modal loop).
inline void WhenReady(QObject* context, std::function<bool()> ready, std::function<void()> then,
                      std::function<void()> timedOut = {}, int boundMs = GenerousBoundMs)
{
    auto* poll = new QTimer(context);
    poll->setInterval(5);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QObject::connect(poll, &QTimer::timeout, context, [=] {
        const bool isReady = ready();
        if (!isReady && clock->elapsed() < boundMs)
            return;
        poll->stop();
        poll->deleteLater();
        if (isReady)
            then();
        else if (timedOut)
            timedOut();
    });
    poll->start();
}

// Runs the GUI thread's loop until `ready` is true; false when it is not
// within `boundMs`.
inline bool WaitUntil(std::function<bool()> ready, int boundMs = GenerousBoundMs)
{
    QEventLoop loop;
    bool reached = false;
    WhenReady(
        &loop, ready,
        [&] {
            reached = true;
            loop.quit();
        },
        [&] { loop.quit(); }, boundMs);
    loop.exec();
    return reached;
}
