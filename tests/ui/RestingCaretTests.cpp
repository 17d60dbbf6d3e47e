// The caret stops blinking when nobody types, and blinks again at the next key.
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include "support/ShowActive.h"
#include "support/WhenReady.h"
#include "ui/RestingCaret.h"

// InstallRestingCaret with a 50 ms rest sets the application's cursor flash time to 0 while idle,
// and a key press sets it back to the value read before. WaitUntil polls for the idle state twice,
// before and after the key.
TEST(RestingCaret, StopsBlinkingWhileNobodyTypesAndBlinksAgainAtTheNextKey)
{
    const int blinking = QApplication::cursorFlashTime();
    ASSERT_GT(blinking, 0);
    vantrel::ui::InstallRestingCaret(*qApp, std::chrono::milliseconds(50));
    QLineEdit edit;
    ASSERT_TRUE(ShowActive(edit));
    ASSERT_TRUE(WaitUntil([] { return QApplication::cursorFlashTime() == 0; }));
    // The key both restarts the blinking and still reaches the edit as typed text "a".
    QTest::keyClick(&edit, Qt::Key_A);
    EXPECT_EQ(QApplication::cursorFlashTime(), blinking);
    EXPECT_EQ(edit.text(), "a");
    ASSERT_TRUE(WaitUntil([] { return QApplication::cursorFlashTime() == 0; }));
}
