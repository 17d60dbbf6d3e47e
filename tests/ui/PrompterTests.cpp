// What the real prompter derives: the boxes' title, their details and the open dialog's filters.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <cstdlib>
#include <gtest/gtest.h>

#include "ui/QtPrompter.h"

using vantrel::ui::ApplicationTitle;
using vantrel::ui::NameFiltersFrom;
using vantrel::ui::Prompter;
using vantrel::ui::QtPrompter;

// The test executable is named ui_tests, so ApplicationTitle is expected to give that base name
// without any extension.
TEST(QtPrompter, TitleIsTheExecutableNameWithoutExtension)
{
    EXPECT_EQ(ApplicationTitle(), "ui_tests");
}

TEST(QtPrompter, FilterPairsBecomeNameFilters)
{
    // Filters come as description|pattern pairs closed by "||". A description with no
    // parenthesised patterns gets them added, with ';' turned into a space, as in "Text (*.txt
    // *.log)". One that already has them, as "Backup files(*.bk)", stays as written. An empty
    // filter gives no name filters.
    struct {
        const char* filter;
        QStringList expected;
    } const cases[] = {
        {"Backup files(*.bk)|*.bk||", {"Backup files(*.bk)"}},
        {"Text|*.txt;*.log|All files|*.*||", {"Text (*.txt *.log)", "All files (*.*)"}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NameFiltersFrom(c.filter), c.expected) << c.filter;
}

// The box keeps its text; the details are one click away. With
// VANTREL_SHOTS=DIR the box is saved there with its details open.
TEST(QtPrompter, DetailsGoBehindTheBoxsDetailsButton)
{
    const std::string text =
        "The printer may not have received the IP address.\n\n=== Read fail response of script file  ===\n\n"
        "Press \"Send to Printer\" to try again.";
    const std::string details =
        "Sending the IP address failed.\n=== Read fail response of script file  ===\nCause: the printer did not "
        "answer within 10 s (bulk IN transfer on usb:1-1:1.0: LIBUSB_ERROR_TIMEOUT, operation timed out)";
    QString shownText, shownDetails;
    // A zero-delay timer fires only once ShowMessage's modal box runs its event loop. The lambda
    // reads the box that is then active and accepts it, so ShowMessage returns.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        shownText = box->text();
        shownDetails = box->detailedText();
        if (const char* folder = std::getenv("VANTREL_SHOTS")) {
            // The details toggle is the box's ActionRole button. Clicking it and processing events
            // opens the details before the grab.
            for (QAbstractButton* button : box->buttons())
                if (box->buttonRole(button) == QMessageBox::ActionRole)
                    button->click();  // "Show Details..."
            QApplication::processEvents();
            box->grab().save(QString::fromLocal8Bit(folder) + "/send-failed-details.png");
        }
        box->accept();
    });
    QtPrompter prompter;
    static_cast<Prompter&>(prompter).ShowMessage(text, details);
    EXPECT_EQ(shownText.toStdString(), text);
    EXPECT_EQ(shownDetails.toStdString(), details);
}
