/*
 * Tests for the report pages, which show the store's line lists in read-only plain text edits.
 * BuildReportText joins a LineList into one text. Each page turns its own store list into that
 * text when it is created and on RefreshFromStore, and shows it in an edit where only "\r\n"
 * breaks a row. The tests check each page's template and edit ids, that the window stays hidden
 * after Create, how rows are split, refresh before and after the window exists, and that Enter and
 * Escape neither close the page nor its dialog.
 */
#include <gtest/gtest.h>

#include <QDialog>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <vector>
#include <functional>
#include <memory>

#include "support/GuiTestSupport.h"
#include "store/ParameterStore.h"
#include "ui/ReportPages.h"

using vantrel::store::LineList;
using vantrel::store::ParameterStore;
using vantrel::ui::BuildReportText;
using vantrel::ui::ErrorLogPage;
using vantrel::ui::NetworkConfigPage;
using vantrel::ui::ReportTextPage;
using vantrel::ui::SuppliesPage;
using vantrel::ui::SystemConfigPage;

// Traced: {"A", "\r\n", "B"} gives "A\r\n", then the bare pair as it is, then "B\r\n", so
// "A\r\n\r\nB\r\n". An empty line still gets "\r\n". A line that only contains the pair among
// other bytes, such as "\r\nx" or "\r\n\r\n", gets its own "\r\n" appended.
TEST(ReportText, EveryLineEndsInALineBreakExceptABareLineBreak)
{
    const struct {
        LineList lines;
        std::string text;
    } cases[] = {
        {{}, ""},
        {{"A", "\r\n", "B"}, "A\r\n\r\nB\r\n"},
        {{""}, "\r\n"},
        // Only the exact two bytes stand alone.
        {{"\n"}, "\n\r\n"},
        {{"\r\nx"}, "\r\nx\r\n"},
        {{"\r\n\r\n"}, "\r\n\r\n\r\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BuildReportText(c.lines), c.text) << ::testing::PrintToString(c.lines);
}

// Each case pairs a page type with its template id, its edit's control id and what the edit shows.
// The edit shows "\r\n" as "\n", so the text "A\r\n\r\nB\r\n" reads "A\n\nB\n" over 3 rows.
TEST(ReportPages, EachPageShowsItsOwnReportOneLinePerRow)
{
    ParameterStore store;
    store.systemData = {"A", "\r\n", "B"};
    store.networkConfigData = {"net"};
    store.suppliesData = {"toner 80%"};
    store.errorLogData = {"E1", "E2"};
    const struct {
        std::function<std::unique_ptr<ReportTextPage>()> make;
        int templateId;
        int editId;
        QString shown;
        int rows;
    } cases[] = {
        {[&] { return std::make_unique<SystemConfigPage>(store); }, 130, 1015, "A\n\nB\n", 3},
        {[&] { return std::make_unique<NetworkConfigPage>(store); }, 131, 1016, "net\n", 1},
        {[&] { return std::make_unique<SuppliesPage>(store); }, 132, 1018, "toner 80%\n", 1},
        {[&] { return std::make_unique<ErrorLogPage>(store); }, 133, 1017, "E1\nE2\n", 2},
    };
    for (const auto& c : cases) {
        QWidget host;
        auto page = c.make();
        EXPECT_EQ(page->TemplateId(), c.templateId);
        // Create builds the page window inside host but leaves it hidden. The edit is reached
        // through Edit() and carries its id in a "controlId" property.
        ASSERT_TRUE(page->Create(&host));
        EXPECT_FALSE(page->Window()->isVisibleTo(&host)) << c.templateId;
        auto* edit = qobject_cast<QPlainTextEdit*>(page->Edit());
        ASSERT_NE(edit, nullptr) << c.templateId;
        EXPECT_EQ(edit->property("controlId").toInt(), c.editId);
        EXPECT_TRUE(edit->isReadOnly());
        EXPECT_EQ(edit->toPlainText(), c.shown) << c.templateId;
        // The text ends in a line break, so the document holds one more (empty) block.
        EXPECT_EQ(edit->blockCount(), c.rows + 1) << c.templateId;
    }
}

// Only "\r\n" breaks a row, as in the classic multi-line edit: a lone "\n" or
// "\r" stays on its row and shows as nothing. Checked on the rows the edit
// holds; the text ends in a row break, so an empty last row follows the lines.
TEST(ReportPages, OnlyCarriageReturnLineFeedBreaksARow)
{
    // Each case gives the rows the edit must hold. For "A\r\r\nB", the lone "\r" before the pair
    // vanishes while the pair breaks the row, which leaves "A" and "B". Latin-1 bytes map one byte
    // to one character.
    const struct {
        const char* name;
        LineList lines;
        std::vector<QString> rows;  // the edit's rows, the empty last one included
    } cases[] = {
        {"no lines", {}, {""}},
        {"plain lines", {"A", "B"}, {"A", "B", ""}},
        {"bare line break is a blank row", {"A", "\r\n", "B"}, {"A", "", "B", ""}},
        {"empty lines are blank rows", {"", "A", ""}, {"", "A", "", ""}},
        {"lines ending in a lone line feed", {"A\n", "B\n"}, {"A", "B", ""}},
        {"lone line feed inside", {"A\nB"}, {"AB", ""}},
        {"lone carriage return inside", {"B\rC"}, {"BC", ""}},
        {"lone carriage return at the end", {"A\r", "B"}, {"A", "B", ""}},
        {"line of only a line feed", {"\n"}, {"", ""}},
        {"line of only a carriage return", {"\r"}, {"", ""}},
        {"line feed then carriage return is no pair", {"A\n\rB"}, {"AB", ""}},
        {"a pair inside a line breaks it", {"A\r\nB"}, {"A", "B", ""}},
        {"pair then more text", {"\r\nx"}, {"", "x", ""}},
        {"two pairs", {"\r\n\r\n"}, {"", "", "", ""}},
        {"carriage return before a pair", {"A\r\r\nB"}, {"A", "B", ""}},
        {"mixed", {"one\n", "\r\n", "two\rthree", "", "four\r\n"}, {"one", "", "twothree", "", "four", "", ""}},
        {"other control characters stay", {"a\tb\vc\fd"}, {"a\tb\vc\fd", ""}},
        {"Latin-1 bytes", {"caf\xe9\x85x"}, {QString::fromLatin1("caf\xe9\x85x"), ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ParameterStore store;
        store.systemData = c.lines;
        QWidget host;
        SystemConfigPage page(store);
        ASSERT_TRUE(page.Create(&host));
        EXPECT_EQ(page.Text(), BuildReportText(c.lines));  // the text itself keeps every byte
        auto* edit = qobject_cast<QPlainTextEdit*>(page.Edit());
        ASSERT_NE(edit, nullptr);
        std::vector<QString> rows;
        // Each QTextBlock of the edit's document is one row, so walking the blocks yields the rows
        // to compare.
        for (QTextBlock block = edit->document()->firstBlock(); block.isValid(); block = block.next())
            rows.push_back(block.text());
        EXPECT_EQ(edit->blockCount(), static_cast<int>(c.rows.size()));
        EXPECT_EQ(rows, c.rows);
        // Nothing wraps or splits a row visually either.
        for (QTextBlock block = edit->document()->firstBlock(); block.isValid(); block = block.next())
            EXPECT_LE(block.lineCount(), 1) << block.text().toStdString();
    }
}

// Before Create, a refresh leaves Text empty and IsInitialised false. After Create, each refresh
// rebuilds the text from the store, so two refreshes in a row give "new\r\n\r\n" and not the text
// twice.
TEST(ReportPages, RefreshDoesNothingBeforeTheWindowAndRebuildsAfterIt)
{
    ParameterStore store;
    store.errorLogData = {"old"};
    ErrorLogPage page(store);
    page.RefreshFromStore();
    EXPECT_EQ(page.Text(), "");
    EXPECT_FALSE(page.IsInitialised());

    QWidget host;
    page.Create(&host);
    store.errorLogData = {"new", "\r\n"};
    page.RefreshFromStore();
    page.RefreshFromStore();
    EXPECT_EQ(page.Text(), "new\r\n\r\n");
    auto* edit = qobject_cast<QPlainTextEdit*>(page.Edit());
    EXPECT_EQ(edit->toPlainText(), "new\n\n");

    // A refresh that brings the same report leaves the reader where he was.
    store.errorLogData.assign(500, "entry");
    // 500 lines make the edit scrollable. Showing the page and host gives the scroll bar a real
    // range before it is set to 200.
    page.RefreshFromStore();
    page.Window()->show();
    host.show();
    edit->verticalScrollBar()->setValue(200);
    // The same 500 lines again, so the text is unchanged and the scroll position must stay at 200.
    page.RefreshFromStore();
    EXPECT_EQ(edit->verticalScrollBar()->value(), 200);
}

// Return, Enter and Escape go to the focused edit. After each key, the page window and the dialog
// must still be visible and the text unchanged.
TEST(ReportPages, EnterAndEscapeInAPageNeitherCloseNorHideIt)
{
    ParameterStore store;
    store.systemData = {"line"};
    // The page sits in a dialog that Escape would close if the key got through.
    QDialog dialog;
    dialog.resize(400, 300);
    SystemConfigPage page(store);
    page.Create(&dialog);
    page.Window()->show();
    ASSERT_TRUE(ShowActive(dialog));
    page.Edit()->setFocus();
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        QTest::keyClick(page.Edit(), key);
        EXPECT_TRUE(page.Window()->isVisible()) << key;
        EXPECT_TRUE(dialog.isVisible()) << key;
    }
    EXPECT_EQ(page.Text(), "line\r\n");
}
