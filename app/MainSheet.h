#pragma once
// The main property sheet: a child of the main window holding the "Direct
// Setting" and "Backup and Restore" pages in a tab control. The sheet is a
// plain container around its tab control, so widening the sheet leaves the
// tab control's size alone.
#include <QString>
#include <QWidget>
#include <vector>

class QDialog;
class QTabWidget;

namespace vantrel::ui {
class PropertyPage;
}  // namespace vantrel::ui

namespace vantrel::pages {
class DirectSettingPage;
class BackupPage;
}  // namespace vantrel::pages

namespace vantrel::app {

class ToolApplication;

class MainSheet : public QWidget {
    Q_OBJECT
public:
    MainSheet(const QString& caption, QWidget* parent, int startPage = 0);

    void AddPage(ui::PropertyPage* page);
    // Puts the pages into the tab control, selects the start page (creating
    // its controls) and sizes the tab control to the largest page.
    void Create();

    QTabWidget* GetTabControl() const { return tabs_; }
    int GetPageCount() const { return static_cast<int>(pages_.size()); }
    ui::PropertyPage* GetPage(int index) const { return pages_.at(static_cast<std::size_t>(index)); }
    int GetActiveIndex() const;
    void SetActivePage(int index);

private:
    QTabWidget* tabs_ = nullptr;
    std::vector<ui::PropertyPage*> pages_;
    int startPage_;
};

struct MainSheetParts {
    MainSheet* sheet = nullptr;
    pages::DirectSettingPage* settingPage = nullptr;
    pages::BackupPage* backupPage = nullptr;
};

// Heights the platform would give a window's caption and menu bar, from the style.
struct NonClientHeights {
    int caption = 0;
    int menuBar = 0;
};
NonClientHeights NonClientHeightsFor(const QWidget& window);

inline constexpr const char* MainSheetCaption = "Printer Settings";
inline constexpr int MainSheetMargin = 10;

// Builds the sheet inside the main window and sizes the window around it.
MainSheetParts BuildMainSheet(QDialog& mainWindow, ToolApplication& app);
// After a Refresh: the Direct Setting page, then the report pages.
void RefreshPages(const MainSheetParts& parts);

}  // namespace vantrel::app
