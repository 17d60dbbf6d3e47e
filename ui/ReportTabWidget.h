#pragma once
// A tab control that hosts one child page per tab and shows only the page of
// the selected tab. It keeps, per tab, the page, the control that gets the
// keyboard focus when the tab is shown again, and a 32-bit value handed to the
// hooks. Pages are placed inside the control with a 4-pixel margin from the
// free edges and from the band of tab rows.
#include <QPointer>
#include <QTabBar>
#include <QWidget>
#include <cstdint>
#include <vector>

namespace vantrel::ui {

// A page object whose window can be destroyed while the object lives on (the
// object may be a member of someone else).
class TabPage {
public:
    virtual ~TabPage() = default;
    // The page's window; null before it is created and after it is destroyed.
    virtual QWidget* Window() const = 0;
    virtual void DestroyWindow() = 0;
};

class ReportTabWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int PageMargin = 4;

    explicit ReportTabWidget(QWidget* parent = nullptr);
    ~ReportTabWidget() override;

    // Appends a tab; returns its index, or -1 (nothing changed) when the tab
    // cannot be inserted or `page` is null. The control never deletes `page`.
    int AddTab(const QString& text, uint32_t tabData, TabPage* page);
    // Places tab `index`'s page for a client area of width x height pixels.
    void PlacePage(int index, int width, int height);


    // The window-destroy sequence: every page window from the last tab to the
    // first, then the bookkeeping. Runs at the latest from the destructor.
    void DestroyWindow();

    int Count() const { return bar_->count(); }
    int CurrentIndex() const { return current_; }
    QTabBar* TabBar() const { return bar_; }
    TabPage* Page(int index) const;
    QWidget* SavedFocus(int index) const;
    uint32_t TabData(int index) const { return tabData_.at(static_cast<std::size_t>(index)); }

protected:
    virtual bool WantsFirstChildFocus(int index, uint32_t tabData);
    virtual void OnTabActivated(int index, uint32_t tabData);
    virtual void OnTabDeactivating(int index, uint32_t tabData);
    virtual void OnTabRemoving(int index, uint32_t tabData);

    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend struct ReportTabCtrlLayoutProbe;  // tests: other tab shapes and bands of several rows

    void OnSelectionChanging(int index);
    void OnSelectionChanged(int index);
    void LayoutBar();
    QWidget* PageWindow(int index) const;

    QTabBar* bar_;
    // Rows of tabs in the band. QTabBar keeps all tabs on one row and scrolls
    // them when they do not fit.
    int rowCount_ = 1;
    int current_ = -1;  // the selection the pages agree with
    bool destroyed_ = false;
    // A tab chosen with the mouse takes the focus into its page; one chosen
    // with the keys on the focused tab bar leaves the focus on the bar.
    bool chosenWithMouse_ = false;
    std::vector<TabPage*> pages_;  // not owned
    std::vector<QPointer<QWidget>> savedFocus_;
    std::vector<uint32_t> tabData_;
};

}  // namespace vantrel::ui
