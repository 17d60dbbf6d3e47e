/*
 * Builds the main property sheet: a hidden container that collects pages, then in Create gets a
 * tab control sized from the page templates and opened on the start page. BuildMainSheet makes the
 * two pages from the application's store, sessions and prompter. It places the sheet in the main
 * window, fixes the window's size around it and installs the keyboard paths. Pages must be added
 * before Create, and later page indices follow the order they were added in.
 */
#include "app/MainSheet.h"

#include <QDialog>
#include <QMenuBar>
#include <QStyle>
#include <QTabWidget>

#include "app/ToolApplication.h"
#include "app/KeyboardPaths.h"
#include "pages/BackupPage.h"
#include "pages/DirectSettingPage.h"
#include "ui/Prompter.h"
#include "ui/DialogBuilder.h"
#include "ui/PropertyPage.h"

namespace vantrel::app {

using pages::BackupPage;
using pages::DirectSettingPage;
using res::DialogTemplate;
using res::FindDialogTemplate;
using ui::DialogFontFor;
using ui::DialogUnitsFor;
using ui::PropertyPage;

MainSheet::MainSheet(const QString& caption, QWidget* parent, int startPage)
    : QWidget(parent), startPage_(startPage)
{
    // A child sheet has no title bar: the caption is never shown.
    setWindowTitle(caption);
    hide();
}

void MainSheet::AddPage(PropertyPage* page)
{
    pages_.push_back(page);
}

void MainSheet::Create()
{
    tabs_ = new QTabWidget(this);
    for (PropertyPage* page : pages_) {
        // The pages make their controls only when first shown; their size
        // comes from their templates now so that the sheet can be measured.
        const DialogTemplate& dialog = FindDialogTemplate(page->TemplateId());
        // Each template's width and height are dialog units of that template's own font, converted
        // to pixels here.
        page->setFixedSize(DialogUnitsFor(DialogFontFor(dialog)).ToPixels(dialog.width, dialog.height));
        tabs_->addTab(page, QString::fromStdString(dialog.caption));
    }
    tabs_->setCurrentIndex(startPage_);
    // currentChanged reports -1 when the tab widget holds no tab. Any real index activates the
    // newly shown page.
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
        if (index >= 0)
            GetPage(index)->OnSetActive();
    });
    // setCurrentIndex ran before the connection, so the start page is activated by hand. The check
    // avoids at() on an empty page list.
    if (!pages_.empty())
        GetPage(startPage_)->OnSetActive();
    tabs_->setGeometry(QRect(QPoint(0, 0), tabs_->minimumSizeHint()));
    resize(tabs_->size());
    show();
}

int MainSheet::GetActiveIndex() const
{
    // -1 before Create, the same value QTabWidget gives for no current tab.
    return tabs_ ? tabs_->currentIndex() : -1;
}

void MainSheet::SetActivePage(int index)
{
    // Call only after Create, since tabs_ is used here without a check.
    tabs_->setCurrentIndex(index);
}

NonClientHeights NonClientHeightsFor(const QWidget& window)
{
    NonClientHeights heights;
    heights.caption = window.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &window);
    // A menu bar with one menu is measured for the height the style gives it. It is never shown.
    QMenuBar probe;
    probe.addMenu(QStringLiteral("&File"));
    heights.menuBar = probe.sizeHint().height();
    return heights;
}

MainSheetParts BuildMainSheet(QDialog& mainWindow, ToolApplication& app)
{
    MainSheetParts parts;
    parts.sheet = new MainSheet(QString::fromLatin1(MainSheetCaption), &mainWindow, 0);
    parts.settingPage = new DirectSettingPage(app.Store(), app.SettingSession(), app.Messages());
    parts.backupPage = new BackupPage(app.Store(), app.BackupSession(), app.Messages());
    parts.sheet->AddPage(parts.settingPage);
    parts.sheet->AddPage(parts.backupPage);
    parts.sheet->Create();

    const NonClientHeights heights = NonClientHeightsFor(mainWindow);
    const int width = parts.sheet->width();
    const int height = parts.sheet->height();
    // Widens the sheet by both margins while its tab control keeps its measured size.
    parts.sheet->setGeometry(MainSheetMargin, MainSheetMargin, width + 2 * MainSheetMargin, height);
    parts.sheet->update();

    // The window measures W + 20 by H + caption + menu bar + 60 with its frame;
    // here the title bar belongs to the window manager, so the caption height
    // is not part of the widget.
    const int windowHeight = height + heights.caption + heights.menuBar + 60;
    // For a 400 by 300 sheet, a 30-pixel caption and a 20-pixel menu bar, the window is 420 wide
    // and 300 + 30 + 20 + 60 - 30 = 380 high. The caption is added and then removed again.
    mainWindow.setFixedSize(width + 2 * MainSheetMargin, windowHeight - heights.caption);

    QTabWidget* tabs = parts.sheet->GetTabControl();
    tabs->setTabText(0, QStringLiteral("Direct Setting"));
    tabs->setTabText(1, QStringLiteral("Backup and Restore"));
    tabs->setAccessibleName(QStringLiteral("Pages"));
    InstallKeyboardPaths(mainWindow, parts);
    return parts;
}

void RefreshPages(const MainSheetParts& parts)
{
    if (parts.settingPage)
        parts.settingPage->RefreshFromStore();
    if (parts.backupPage)
        parts.backupPage->RefreshReportPages();
}

}  // namespace vantrel::app
