/*
 * Tests for ReportTabWidget, which keeps one TabPage per tab without owning it, shows only the
 * current page's window and places it inside the area left by the tab band. TestPage supplies a
 * hidden window with two edits. RecordingTabCtrl logs the activated, deactivating and removing
 * hooks as strings. FourTabs builds a host, the control and four pages, which live longer than the
 * host. The probe, a friend of the control, sets the bar's shape and row count and lays it out
 * again. The tests cover a refused AddTab, each tab's remembered focus, page geometry with a
 * 4-pixel margin, placement on selection, and teardown from the last tab.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/GuiTestSupport.h"
#include "ui/ReportTabWidget.h"

using vantrel::ui::ReportTabWidget;
using vantrel::ui::TabPage;

namespace {
// A page with two edits; the first is the top of its child order.
class TestPage : public TabPage {
public:
    // The window is a child of the given widget and is hidden at once, so the control alone
    // decides which page shows. The second edit sits 30 pixels below the first.
    explicit TestPage(QWidget* parent) : window_(new QWidget(parent))
    {
        first = new QLineEdit(window_);
        second = new QLineEdit(window_);
        second->move(0, 30);
        window_->hide();
    }
    QWidget* Window() const override { return window_; }
    // window_ is a QPointer, so after the window is deleted Window() returns nullptr. The teardown
    // test relies on this.
    void DestroyWindow() override { delete window_.data(); }

    QLineEdit* first;
    QLineEdit* second;

private:
    QPointer<QWidget> window_;
};

}  // namespace

// Where the tabs sit (North by default) and how many rows their band takes;
// in the control's namespace, where its friend declaration names it.
namespace vantrel::ui {
struct ReportTabCtrlLayoutProbe {
    // Writes the private row count and the bar's shape, then calls LayoutBar so the band's size
    // follows before any tab is added.
    static void Set(ReportTabWidget& tabs, QTabBar::Shape shape, int rows)
    {
        tabs.rowCount_ = rows;
        tabs.bar_->setShape(shape);
        tabs.LayoutBar();
    }
};
}  // namespace vantrel::ui
using vantrel::ui::ReportTabCtrlLayoutProbe;

namespace {
class RecordingTabCtrl : public ReportTabWidget {
public:
    using ReportTabWidget::ReportTabWidget;

    std::vector<std::string> log;

protected:
    // Each hook records "what index data", so tests can compare the call order as strings, such as
    // "activated 1 11".
    void OnTabActivated(int index, uint32_t data) override { Log("activated", index, data); }
    void OnTabDeactivating(int index, uint32_t data) override { Log("deactivating", index, data); }
    void OnTabRemoving(int index, uint32_t data) override { Log("removing", index, data); }

private:
    void Log(const char* what, int index, uint32_t data)
    {
        log.push_back(std::string(what) + " " + std::to_string(index) + " " + std::to_string(data));
    }
};

struct FourTabs {
    // The host is 20 pixels larger each way than the control at its origin. The page windows are
    // also children of host.
    explicit FourTabs(QSize size = {480, 380})
    {
        host.resize(size.width() + 20, size.height() + 20);
        tabs = new RecordingTabCtrl(&host);
        tabs->setGeometry(QRect(QPoint(0, 0), size));
        for (auto& page : pages)
            page = std::make_unique<TestPage>(&host);
    }
    void AddAll()
    {
        // AddTab returns the new tab's index. Each tab's data is 10 plus its index, so tab 3 logs
        // 13.
        const char* labels[] = {"System Config", "Network Config", "Supplies Informaiton", "Error Log"};
        for (int i = 0; i < 4; ++i)
            ASSERT_EQ(tabs->AddTab(labels[i], 10u + static_cast<uint32_t>(i), pages[static_cast<std::size_t>(i)].get()), i);
    }
    void Click(int tab) { QTest::mouseClick(tabs->TabBar(), Qt::LeftButton, {}, tabs->TabBar()->tabRect(tab).center()); }
    TestPage& Page(int i) { return *pages[static_cast<std::size_t>(i)]; }

    // The page objects outlive the host and its windows, as the owner's members do.
    std::array<std::unique_ptr<TestPage>, 4> pages;
    QWidget host;
    RecordingTabCtrl* tabs;
};
}  // namespace

// A null page is refused with -1. The count and per-tab lookups stay as they were, and the next
// AddTab gets index 1 with its own data 9.
TEST(ReportTabWidget, AddTabWithoutAPageChangesNothing)
{
    FourTabs fixture;
    ASSERT_EQ(fixture.tabs->AddTab("first", 7, &fixture.Page(0)), 0);
    EXPECT_EQ(fixture.tabs->AddTab("no page", 8, nullptr), -1);
    EXPECT_EQ(fixture.tabs->Count(), 1);
    EXPECT_EQ(fixture.tabs->Page(1), nullptr);
    EXPECT_EQ(fixture.tabs->SavedFocus(1), nullptr);
    // The next tab lines up with its own bookkeeping, not the refused one's.
    ASSERT_EQ(fixture.tabs->AddTab("second", 9, &fixture.Page(1)), 1);
    EXPECT_EQ(fixture.tabs->TabData(1), 9u);
    EXPECT_EQ(fixture.tabs->Page(1), &fixture.Page(1));
    EXPECT_EQ(fixture.tabs->TabBar()->tabText(1), "second");
}

// After showing, only page 0 is visible, and each tab's saved focus starts at its first edit.
// Focus moved to a page's second edit comes back when its tab is selected again. The log shows the
// old tab deactivating before the new one activates.
TEST(ReportTabWidget, OnlyTheFirstPageIsShownAndEachTabRemembersItsFocus)
{
    FourTabs fixture;
    fixture.AddAll();
    ASSERT_TRUE(ShowActive(fixture.host));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(fixture.Page(i).Window()->isVisible(), i == 0) << i;
        EXPECT_EQ(fixture.tabs->SavedFocus(i), fixture.Page(i).first) << i;
    }

    fixture.Click(1);
    EXPECT_EQ(QApplication::focusWidget(), fixture.Page(1).first);
    fixture.Page(1).second->setFocus();
    fixture.Click(3);
    EXPECT_TRUE(fixture.Page(3).Window()->isVisible());
    EXPECT_FALSE(fixture.Page(1).Window()->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), fixture.Page(3).first);
    fixture.Click(1);
    EXPECT_EQ(QApplication::focusWidget(), fixture.Page(1).second);
    EXPECT_FALSE(fixture.Page(3).Window()->isVisible());

    EXPECT_EQ(fixture.tabs->log, (std::vector<std::string>{"deactivating 0 10", "activated 1 11", "deactivating 1 11",
                                                           "activated 3 13", "deactivating 3 13", "activated 1 11"}));

    // Focus given to the control itself goes straight into the shown page.
    auto* outside = new QLineEdit(&fixture.host);
    outside->move(0, 390);
    outside->show();
    outside->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), outside);
    // Focus given to the control itself is passed to the current page's remembered widget, here
    // the second edit of page 1.
    fixture.tabs->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(QApplication::focusWidget(), fixture.Page(1).second);
}

// item is tab 0's rectangle. For the top band with one row, the page starts at (4, item.height +
// 4) and measures (412 - 8) by (315 - item.height - 8). For two rows on the left, the band is 2 *
// item.width wide.
TEST(ReportTabWidget, PagesKeepFourPixelsFromTheEdgesAndTheTabBand)
{
    using Expect = std::function<QRect(QRect item, int width, int height)>;
    const struct {
        const char* name;
        QTabBar::Shape shape;
        int rows;
        Expect expect;
    } cases[] = {
        {"top, one row", QTabBar::RoundedNorth, 1,
         [](QRect item, int w, int h) { return QRect(4, item.height() + 4, w - 8, h - item.height() - 8); }},
        {"top, two rows", QTabBar::RoundedNorth, 2,
         [](QRect item, int w, int h) { return QRect(4, 2 * item.height() + 4, w - 8, h - 2 * item.height() - 8); }},
        {"bottom", QTabBar::RoundedSouth, 1,
         [](QRect item, int w, int h) { return QRect(4, 4, w - 8, h - item.height() - 8); }},
        {"left, two rows", QTabBar::RoundedWest, 2,
         [](QRect item, int w, int h) { return QRect(2 * item.width() + 4, 4, w - 2 * item.width() - 8, h - 8); }},
        {"right", QTabBar::RoundedEast, 1,
         [](QRect item, int w, int h) { return QRect(4, 4, w - item.width() - 8, h - 8); }},
    };
    for (const auto& c : cases) {
        // Each case uses a new fixture, so the shape and row count of one case never reach the
        // next.
        FourTabs fixture({412, 315});
        ReportTabCtrlLayoutProbe::Set(*fixture.tabs, c.shape, c.rows);
        fixture.AddAll();
        const QRect item = fixture.tabs->TabBar()->tabRect(0);
        ASSERT_GT(item.height(), 0) << c.name;
        EXPECT_EQ(fixture.Page(0).Window()->geometry(), c.expect(item, 412, 315)) << c.name;
    }
}

// The control is resized after the tabs exist. Selecting tab 2 must place its page for the new 400
// by 260 size: width 400 - 8 = 392, height 260 - band - 8.
TEST(ReportTabWidget, APageIsPlacedAgainWhenItsTabIsSelected)
{
    FourTabs fixture({300, 200});
    fixture.AddAll();
    fixture.tabs->resize(400, 260);
    fixture.tabs->TabBar()->setCurrentIndex(2);
    const int band = fixture.tabs->TabBar()->tabRect(2).height();
    EXPECT_EQ(fixture.Page(2).Window()->geometry(), QRect(4, band + 4, 392, 260 - band - 8));
}

// DestroyWindow removes the tabs from the last one to the first. For each, it calls OnTabRemoving
// and deletes the page window, which leaves Count at 0. The TestPage objects stay owned by the
// fixture.
TEST(ReportTabWidget, DestroyingTheControlDestroysPageWindowsFromTheLastTabAndKeepsThePages)
{
    FourTabs fixture;
    fixture.AddAll();
    std::vector<int> destroyed;
    for (int i = 0; i < 4; ++i)
        QObject::connect(fixture.Page(i).Window(), &QObject::destroyed, [&destroyed, i] { destroyed.push_back(i); });

    fixture.tabs->DestroyWindow();
    EXPECT_EQ(destroyed, (std::vector<int>{3, 2, 1, 0}));
    EXPECT_EQ(fixture.tabs->log,
              (std::vector<std::string>{"removing 3 13", "removing 2 12", "removing 1 11", "removing 0 10"}));
    EXPECT_EQ(fixture.tabs->Count(), 0);
    EXPECT_EQ(fixture.tabs->Page(0), nullptr);

    // The same happens when the control goes; the page objects are not its to delete.
    FourTabs again;
    again.AddAll();
    // Deleting the control tears down in the same way, so every page's QPointer window turns null
    // while the page objects remain.
    delete again.tabs;
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(again.Page(i).Window(), nullptr) << i;
}
