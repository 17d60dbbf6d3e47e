// The progress window of a printer action: what it says, Cancel by its button
// and by Escape, and that it stays until the action has ended.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "support/WaitForPrinterAction.h"
#include "support/WhenProgressShows.h"
#include "support/WhenReady.h"
#include "ui/PrinterAction.h"
#include "ui/ProgressWindow.h"
#include "ui/Prompter.h"

using vantrel::link::ActionContext;
using vantrel::link::ActionOutcome;
using vantrel::link::ActionSteps;
using vantrel::ui::ApplicationTitle;
using vantrel::ui::PrinterActions;
using vantrel::ui::ProgressText;
using vantrel::ui::ProgressWindow;
using vantrel::ui::RunPrinterAction;
using vantrel::ui::StartPrinterAction;

namespace {
// An action that reports a step and waits until it is cancelled (or 10 s pass).
void WaitForCancel(const ActionContext& context, std::atomic<bool>& sawCancel)
{
    ActionSteps steps(context, 3);
    steps.Next("Reading the system report");
    context.progress->LinesRead(1234);
    for (int i = 0; i < 1000 && !context.Cancelled(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    sawCancel = context.Cancelled();
}
}  // namespace

TEST(ProgressWindow, SaysTheStepAndItsLines)
{
    EXPECT_EQ(ProgressText({5, 10, "Reading the system report", 1234}), "Reading the system report: 1,234 lines");
    EXPECT_EQ(ProgressText({5, 10, "Reading the error log", 1}), "Reading the error log: 1 line");
    EXPECT_EQ(ProgressText({2, 10, "Reading the IP address", 0}), "Reading the IP address");
}

TEST(ProgressWindow, CancelByButtonOrEscapeEndsTheActionAndTheWindowWaitsForIt)
{
    for (bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Escape" : "the Cancel button");
        std::atomic<bool> sawCancel{false};
        QString title, text;
        bool closedEarly = false;
        WhenProgressShows([&](ProgressWindow& window) {
            title = window.windowTitle();
            // Once the action has reported its step and lines (the text check fails if it never does).
            WhenReady(
                &window, [w = &window] { return w->State().Read().lines == 1234; },
                [&, w = &window] {
                    w->ShowState();
                    text = w->findChild<QLabel*>()->text();
                    if (escape)
                        QTest::keyClick(w, Qt::Key_Escape);
                    else
                        w->CancelButton()->click();
                    // The window goes when the action has ended, not at the press.
                    closedEarly = !w->isVisible();
                },
                [w = &window] { w->CancelButton()->click(); });
        });
        bool cancelled = RunPrinterAction(nullptr, [&](const ActionContext& c) { WaitForCancel(c, sawCancel); });
        EXPECT_TRUE(cancelled);
        EXPECT_TRUE(sawCancel);
        EXPECT_FALSE(closedEarly);
        EXPECT_EQ(title.toStdString(), ApplicationTitle());
        EXPECT_EQ(text, "Reading the system report: 1,234 lines");
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}

TEST(ProgressWindow, AnActionThatEndsByItselfIsNotCancelled)
{
    bool ran = false;
    EXPECT_FALSE(RunPrinterAction(nullptr, [&](const ActionContext& context) {
        ran = !context.Cancelled() && context.progress;
    }));
    EXPECT_TRUE(ran);
}

// An action runs on its worker with no loop of its own: the start returns at
// once, the GUI thread's loop goes on, the end comes back through that loop,
// and a second action is refused (and never runs) while the first does.
TEST(PrinterAction, RunsBesideTheLoopAndRefusesASecondWhileItRuns)
{
    std::atomic<bool> release{false};
    int firstEnds = 0;
    bool secondRan = false;
    ASSERT_TRUE(StartPrinterAction(
        nullptr,
        [&](const ActionContext&) {
            for (int i = 0; i < 30000 && !release; ++i)  // until the loop has turned (bounded)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return ActionOutcome{};
        },
        "First", [&](const ActionOutcome&) { ++firstEnds; }));
    EXPECT_TRUE(PrinterActions::Instance().Running());
    EXPECT_FALSE(StartPrinterAction(
        nullptr, [&](const ActionContext&) { secondRan = true; return ActionOutcome{}; }, "Second",
        [&](const ActionOutcome&) { secondRan = true; }));
    bool loopTurned = false;
    QTimer::singleShot(0, [&] {
        loopTurned = true;
        release = true;
    });
    EXPECT_EQ(firstEnds, 0);  // the end comes through the loop, later
    ASSERT_TRUE(WaitForPrinterAction());
    EXPECT_TRUE(loopTurned);
    EXPECT_EQ(firstEnds, 1);
    EXPECT_FALSE(secondRan);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);  // the progress window has gone
}
