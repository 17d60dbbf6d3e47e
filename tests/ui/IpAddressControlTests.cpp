// The IP-address control: its 32-bit value, blank fields, and the
// field-change signal that the Direct Setting page relies on.
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "support/GuiHarness.h"
#include "ui/IpAddressControl.h"

using vantrel::ui::IpAddressControl;

namespace {
// Collects the texts from field 0 up to FieldCount - 1, in display order.
std::vector<std::string> FieldTexts(const IpAddressControl& control)
{
    std::vector<std::string> texts;
    for (int i = 0; i < IpAddressControl::FieldCount; ++i)
        texts.push_back(control.Field(i)->text().toStdString());
    return texts;
}

// The second line edit sits outside the control so that focus has somewhere to go when it leaves
// the control; both are children of top, which deletes them.
struct Window {
    QWidget top;
    IpAddressControl* control = new IpAddressControl(&top);
    QLineEdit* other = new QLineEdit(&top);
    Window()
    {
        top.resize(300, 60);
        control->setGeometry(10, 10, 160, 22);
        other->setGeometry(10, 36, 100, 20);
    }
};
}  // namespace

TEST(IpAddressControl, FirstFieldIsTheMostSignificantByte)
{
    IpAddressControl control;
    // 0xC0A8000A splits into the bytes C0, A8, 00 and 0A, that is 192, 168, 0 and 10, with field 0
    // taking the top byte.
    control.SetAddress(0xC0A8000Au);
    EXPECT_EQ(FieldTexts(control), (std::vector<std::string>{"192", "168", "0", "10"}));
    uint32_t address = 0;
    // GetAddress returns the number of fields that are not blank, here all 4.
    EXPECT_EQ(control.GetAddress(address), 4);
    EXPECT_EQ(address, 0xC0A8000Au);
    control.SetAddress(0xFFFFFFFFu);
    EXPECT_EQ(FieldTexts(control), (std::vector<std::string>{"255", "255", "255", "255"}));
}

TEST(IpAddressControl, BlankFieldsReadAsZero)
{
    IpAddressControl control;
    EXPECT_TRUE(control.IsBlank());
    control.Field(0)->setText("10");
    control.Field(2)->setText("7");
    uint8_t f[4] = {9, 9, 9, 9};
    // Two fields are filled, so it returns 2, and the blank fields overwrite the preset 9s with 0.
    EXPECT_EQ(control.GetFields(f[0], f[1], f[2], f[3]), 2);
    EXPECT_EQ(std::vector<int>(f, f + 4), (std::vector<int>{10, 0, 7, 0}));
}

TEST(IpAddressControl, TypingSignalsClampsAndMovesOn)
{
    Window window;
    ASSERT_TRUE(ShowActive(window.top));
    QSignalSpy changes(window.control, &IpAddressControl::fieldChanged);
    window.control->setFocus();
    window.control->Field(0)->selectAll();
    // "300" does not fit in a byte and is clamped to 255; the third digit fills the field.
    QTest::keyClicks(window.control->Field(0), "300");
    EXPECT_EQ(window.control->Field(0)->text(), "255");
    EXPECT_TRUE(window.control->Field(1)->hasFocus());  // a full field hands the caret on
    ASSERT_FALSE(changes.isEmpty());
    // The signal's first argument is the index of the field that changed.
    EXPECT_EQ(changes.first().at(0).toInt(), 0);

    // A typed "." also moves to the next field and is not kept in the text.
    QTest::keyClicks(window.control->Field(1), "7.");
    EXPECT_EQ(window.control->Field(1)->text(), "7");
    EXPECT_TRUE(window.control->Field(2)->hasFocus());
    QTest::keyClicks(window.control->Field(2), "x-1");
    EXPECT_EQ(window.control->Field(2)->text(), "1");  // digits only
}

TEST(IpAddressControl, MovingBetweenFieldsSignalsButSettingFromTheProgramDoesNot)
{
    Window window;
    ASSERT_TRUE(ShowActive(window.top));
    QSignalSpy changes(window.control, &IpAddressControl::fieldChanged);
    // SetAddress emits no fieldChanged signal, so only the user's edits and moves are counted.
    window.control->SetAddress(0x0A000001u);
    EXPECT_TRUE(changes.isEmpty());

    window.control->setFocus();
    QTest::keyClick(window.control->Field(0), Qt::Key_End);
    QTest::keyClick(window.control->Field(0), Qt::Key_Right);  // to the next field, nothing typed
    EXPECT_TRUE(window.control->Field(1)->hasFocus());
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes.at(0).at(0).toInt(), 0);
    // The second argument is the field's value when it was left, here 10 from 0x0A000001.
    EXPECT_EQ(changes.at(0).at(1).toInt(), 10);

    window.other->setFocus();  // leaving the control also counts
    ASSERT_EQ(changes.size(), 2);
    EXPECT_EQ(changes.at(1).at(0).toInt(), 1);
}

TEST(IpAddressControl, TabLeavesTheControlFromAnyField)
{
    Window window;
    ASSERT_TRUE(ShowActive(window.top));
    window.control->Field(2)->setFocus();
    // Tab from a middle field goes past the remaining fields to the next widget.
    QTest::keyClick(window.control->Field(2), Qt::Key_Tab);
    EXPECT_TRUE(window.other->hasFocus());
}
