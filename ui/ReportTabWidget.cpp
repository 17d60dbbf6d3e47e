#include "ui/ReportTabWidget.h"

#include <QApplication>
#include <QFocusEvent>
#include <QSignalBlocker>
#include <algorithm>

namespace vantrel::ui {

namespace {
bool IsVertical(QTabBar::Shape shape)
{
    switch (shape) {
    case QTabBar::RoundedWest:
    case QTabBar::RoundedEast:
    case QTabBar::TriangularWest:
    case QTabBar::TriangularEast:
        return true;
    default:
        return false;
    }
}

bool IsEast(QTabBar::Shape shape) { return shape == QTabBar::RoundedEast || shape == QTabBar::TriangularEast; }
bool IsSouth(QTabBar::Shape shape) { return shape == QTabBar::RoundedSouth || shape == QTabBar::TriangularSouth; }

// The top of the page's child order: the control that gets the focus first.
QWidget* FirstChildWindow(QWidget* page)
{
    for (QObject* child : page->children())
        if (auto* widget = qobject_cast<QWidget*>(child); widget && !widget->isWindow())
            return widget;
    return nullptr;
}
}  // namespace

ReportTabWidget::ReportTabWidget(QWidget* parent) : QWidget(parent), bar_(new QTabBar(this))
{
    // The tab bar takes the focus from the keyboard (the arrow keys then
    // choose a tab); a click on a tab does not focus the bar but takes the
    // focus into the chosen page. When the program gives the control itself
    // the focus, it goes on into the shown page.
    setFocusPolicy(Qt::NoFocus);
    bar_->setFocusPolicy(Qt::TabFocus);
    bar_->setAccessibleName(QStringLiteral("Reports"));
    bar_->installEventFilter(this);
    bar_->setDrawBase(true);
    bar_->setExpanding(false);
    bar_->setUsesScrollButtons(true);
    connect(bar_, &QTabBar::currentChanged, this, [this](int index) {
        OnSelectionChanging(current_);
        OnSelectionChanged(index);
    });
}

ReportTabWidget::~ReportTabWidget()
{
    // Hooks called from here reach this class's own versions only.
    DestroyWindow();
}

int ReportTabWidget::AddTab(const QString& text, uint32_t tabData, TabPage* page)
{
    if (destroyed_)
        return -1;
    const int n = bar_->count();
    {
        // Inserting is not a selection by the user: no page switching.
        const QSignalBlocker quiet(bar_);
        if (bar_->insertTab(n, text) != n)
            return -1;
        if (!page || !page->Window()) {
            bar_->removeTab(n);
            return -1;
        }
    }
    current_ = bar_->currentIndex();
    pages_.push_back(page);
    tabData_.push_back(tabData);
    LayoutBar();

    QWidget* window = page->Window();
    window->setParent(this);  // hides it
    if (width() > 0 && height() > 0)
        PlacePage(n, width(), height());

    QWidget* focus = WantsFirstChildFocus(n, tabData) ? FirstChildWindow(window) : QApplication::focusWidget();
    savedFocus_.emplace_back(focus);

    if (n == 0)
        window->show();
    return n;
}

void ReportTabWidget::PlacePage(int index, int width, int height)
{
    QWidget* window = PageWindow(index);
    if (!window)
        return;
    const QRect item = bar_->tabRect(index);
    const int rows = rowCount_;
    const QTabBar::Shape shape = bar_->shape();
    QRect place;
    if (IsVertical(shape)) {
        const int band = rows * item.width();
        place = QRect(IsEast(shape) ? PageMargin : band + PageMargin, PageMargin, width - band - 2 * PageMargin,
                      height - 2 * PageMargin);
    } else {
        const int band = rows * item.height();
        place = QRect(PageMargin, IsSouth(shape) ? PageMargin : band + PageMargin, width - 2 * PageMargin,
                      height - band - 2 * PageMargin);
    }
    window->setGeometry(place.x(), place.y(), std::max(0, place.width()), std::max(0, place.height()));
}

void ReportTabWidget::DestroyWindow()
{
    if (destroyed_)
        return;
    destroyed_ = true;
    for (int i = static_cast<int>(pages_.size()) - 1; i >= 0; --i) {
        const auto at = static_cast<std::size_t>(i);
        OnTabRemoving(i, tabData_[at]);
        if (TabPage* page = pages_[at])
            page->DestroyWindow();
    }
    pages_.clear();
    savedFocus_.clear();
    tabData_.clear();
    const QSignalBlocker quiet(bar_);
    while (bar_->count() > 0)
        bar_->removeTab(bar_->count() - 1);
    current_ = -1;
}

TabPage* ReportTabWidget::Page(int index) const
{
    if (index < 0 || index >= static_cast<int>(pages_.size()))
        return nullptr;
    return pages_[static_cast<std::size_t>(index)];
}

QWidget* ReportTabWidget::SavedFocus(int index) const
{
    if (index < 0 || index >= static_cast<int>(savedFocus_.size()))
        return nullptr;
    return savedFocus_[static_cast<std::size_t>(index)];
}

QWidget* ReportTabWidget::PageWindow(int index) const
{
    TabPage* page = Page(index);
    return page ? page->Window() : nullptr;
}

bool ReportTabWidget::WantsFirstChildFocus(int, uint32_t) { return true; }
void ReportTabWidget::OnTabActivated(int, uint32_t) {}
void ReportTabWidget::OnTabDeactivating(int, uint32_t) {}
void ReportTabWidget::OnTabRemoving(int, uint32_t) {}

void ReportTabWidget::OnSelectionChanging(int index)
{
    if (index < 0 || index >= static_cast<int>(tabData_.size()))
        return;
    const auto at = static_cast<std::size_t>(index);
    OnTabDeactivating(index, tabData_[at]);
    if (QWidget* window = PageWindow(index)) {
        // Nothing has the focus while the window is inactive, and the tab bar
        // is no control of the page: keep what we had then.
        if (QWidget* focus = QApplication::focusWidget(); focus && window->isAncestorOf(focus))
            savedFocus_[at] = focus;
        window->hide();
    }
}

void ReportTabWidget::OnSelectionChanged(int index)
{
    current_ = index;
    if (index < 0 || index >= static_cast<int>(tabData_.size()))
        return;
    const auto at = static_cast<std::size_t>(index);
    if (QWidget* window = PageWindow(index)) {
        PlacePage(index, width(), height());
        window->show();
        // A widget inside a hidden page cannot take the focus, so it follows
        // the show. Choosing tabs from the keyboard on the tab bar keeps the
        // focus there, so that the next arrow key chooses the next tab.
        if (QWidget* focus = savedFocus_[at]; focus && (chosenWithMouse_ || !bar_->hasFocus()))
            focus->setFocus(Qt::OtherFocusReason);
    }
    OnTabActivated(index, tabData_[at]);
}

void ReportTabWidget::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    if (QWidget* focus = SavedFocus(current_))
        focus->setFocus(event->reason());
}

bool ReportTabWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == bar_) {
        if (event->type() == QEvent::MouseButtonPress)
            chosenWithMouse_ = true;
        else if (event->type() == QEvent::KeyPress)
            chosenWithMouse_ = false;
    }
    return QWidget::eventFilter(watched, event);
}

void ReportTabWidget::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    if (current_ >= 0 && current_ < static_cast<int>(savedFocus_.size()))
        if (QWidget* focus = QApplication::focusWidget(); focus && focus != bar_)
            savedFocus_[static_cast<std::size_t>(current_)] = focus;
}

void ReportTabWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Only the tab band follows the size; pages are placed when added and when selected.
    LayoutBar();
}

void ReportTabWidget::LayoutBar()
{
    const QSize hint = bar_->sizeHint();
    const QTabBar::Shape shape = bar_->shape();
    if (IsVertical(shape))
        bar_->setGeometry(IsEast(shape) ? width() - hint.width() : 0, 0, hint.width(), height());
    else
        bar_->setGeometry(0, IsSouth(shape) ? height() - hint.height() : 0, width(), hint.height());
}

}  // namespace vantrel::ui
