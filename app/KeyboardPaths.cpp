/*
 * Wires the main window's extra keyboard paths onto its sheet. Tab order puts Refresh and Exit
 * after the sheet's controls and is rebuilt on each page change. Window-wide shortcuts step
 * through pages or through five views. A view number joins the sheet's page with the Backup page's
 * report tab, and CurrentKeyboardView and ShowKeyboardView convert between the two.
 */
#include "app/KeyboardPaths.h"

#include <QDialog>
#include <algorithm>
#include <functional>
#include <QPushButton>
#include <QShortcut>
#include <QTabBar>
#include <QTabWidget>

#include "pages/BackupPage.h"
#include "res/ControlIds.h"
#include "ui/DialogBuilder.h"

namespace vantrel::app {

using ui::ControlById;

namespace {
// Refresh and Exit come after everything of the sheet, also after the
// controls of a page made when it was first shown.
void KeepWindowButtonsLast(QDialog& window, QWidget& sheet)
{
    QWidget* refresh = ControlById(window, res::control_ids::main_window::Refresh);
    QWidget* exit = ControlById(window, res::control_ids::main_window::Exit);
    if (!refresh || !exit)
        return;
    QWidget* lastOfSheet = nullptr;
    // Walks the whole focus chain once, keeping the last focusable widget inside the sheet. Pages
    // make controls when first shown, hence the rerun on every page change.
    for (QWidget* w = window.nextInFocusChain(); w && w != &window; w = w->nextInFocusChain())
        if (sheet.isAncestorOf(w) && w->focusPolicy() != Qt::NoFocus)
            lastOfSheet = w;
    if (lastOfSheet)
        QWidget::setTabOrder(lastOfSheet, refresh);
    QWidget::setTabOrder(refresh, exit);
    // No push button is auto-default, so none becomes the default button when it takes the focus.
    for (QPushButton* button : window.findChildren<QPushButton*>())
        button->setAutoDefault(false);
}

void AddShortcut(QDialog& window, const QKeySequence& keys, const std::function<void()>& run)
{
    auto* shortcut = new QShortcut(keys, &window);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, &window, run);
}

// Wrap(-1, 5) is ((-1 % 5) + 5) % 5 = 4. C++ keeps the sign in -1 % 5, so stepping back from the
// first item lands on the last. count must not be zero.
int Wrap(int value, int count) { return ((value % count) + count) % count; }
}  // namespace

int CurrentKeyboardView(const MainSheetParts& parts)
{
    // No sheet, or any page but the Backup page, counts as view 0.
    if (!parts.sheet || parts.sheet->GetActiveIndex() != 1 || !parts.backupPage)
        return 0;
    // Report tab 2 on page 1 gives view 3. A tab index of -1 counts as tab 0.
    return 1 + std::max(0, parts.backupPage->ReportTabs().CurrentIndex());
}

void ShowKeyboardView(const MainSheetParts& parts, int view)
{
    if (!parts.sheet)
        return;
    if (view == 0 || !parts.backupPage) {
        parts.sheet->SetActivePage(0);
        return;
    }
    parts.sheet->SetActivePage(1);
    parts.backupPage->ReportTabs().TabBar()->setCurrentIndex(view - 1);
    // The report itself takes the focus: a listener hears its name.
    if (QWidget* report = parts.backupPage->ReportPage(view - 1).Edit())
        report->setFocus(Qt::ShortcutFocusReason);
}

void InstallKeyboardPaths(QDialog& window, const MainSheetParts& parts)
{
    if (!parts.sheet)
        return;
    MainSheet* sheet = parts.sheet;
    KeepWindowButtonsLast(window, *sheet);
    QObject::connect(sheet->GetTabControl(), &QTabWidget::currentChanged, &window,
                     [&window, sheet] { KeepWindowButtonsLast(window, *sheet); });

    const auto page = [sheet](int step) {
        sheet->SetActivePage(Wrap(sheet->GetActiveIndex() + step, sheet->GetPageCount()));
    };
    AddShortcut(window, QKeySequence(Qt::CTRL | Qt::Key_Tab), [page] { page(1); });
    // Shift+Tab may arrive as Backtab, so both forms are bound.
    AddShortcut(window, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), [page] { page(-1); });
    AddShortcut(window, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), [page] { page(-1); });

    const auto view = [parts](int step) {
        ShowKeyboardView(parts, Wrap(CurrentKeyboardView(parts) + step, KeyboardViewCount));
    };
    AddShortcut(window, QKeySequence(Qt::CTRL | Qt::Key_PageDown), [view] { view(1); });
    AddShortcut(window, QKeySequence(Qt::CTRL | Qt::Key_PageUp), [view] { view(-1); });
}

}  // namespace vantrel::app
