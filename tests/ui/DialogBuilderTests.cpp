// The templates as built: every control with its id, kind, text and place,
// and the dialog-unit conversion behind the places.
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "ui/DialogBuilder.h"
#include "res/DialogTemplate.h"
#include "ui/IpAddressControl.h"

using vantrel::res::DialogTemplate;
using vantrel::res::FindDialogTemplate;
using vantrel::res::IdsAboutBox;
using vantrel::res::LoadStringResource;
using vantrel::ui::BuildDialog;
using vantrel::ui::ControlAs;
using vantrel::ui::ControlById;
using vantrel::ui::DialogFontFor;
using vantrel::ui::DialogUnits;
using vantrel::ui::DialogUnitsFor;
using vantrel::ui::RequiredControl;
using vantrel::ui::VisibleText;

namespace {
// One control the template must yield: its id, a Qt class name matched with inherits so that
// subclasses also pass, the text a user sees, and its place in dialog units, which is converted to
// pixels before it is compared.
struct ExpectedControl {
    int id;
    const char* qtClass;
    const char* text;
    int x, y, width, height;
};

// Only the four widget kinds below give text; any other widget, such as the IP-address control,
// gives an empty string, so its expected text must be "".
QString ShownText(QWidget* widget)
{
    // A mnemonic's "&" only underlines its letter.
    if (auto* label = qobject_cast<QLabel*>(widget))
        return VisibleText(label->text());
    if (auto* box = qobject_cast<QGroupBox*>(widget))
        return box->title();
    if (auto* button = qobject_cast<QPushButton*>(widget))
        return VisibleText(button->text());
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        return edit->text();
    return {};
}

// Builds the template onto a fresh host widget, then checks the caption, the size, the font and
// each control in turn against the expected list.
void ExpectBuiltAs(int templateId, const char* caption, int width, int height,
                   const std::vector<ExpectedControl>& expected)
{
    SCOPED_TRACE(templateId);
    const DialogTemplate& dialog = FindDialogTemplate(templateId);
    QWidget host;
    BuildDialog(host, dialog);
    // Units are taken from the font after BuildDialog has set it, so sizes are converted with the
    // dialog's own font and not the default one.
    const DialogUnits units = DialogUnitsFor(host.font());
    EXPECT_EQ(host.windowTitle(), QString::fromLatin1(caption));
    EXPECT_EQ(host.size(), units.ToPixels(width, height));
    EXPECT_EQ(host.font().family(), DialogFontFor(dialog).family());
    EXPECT_EQ(host.font().pointSize(), 8);
    // Counts are compared first so that the loop's indexing into dialog.controls stays in range;
    // the expected list must then follow template order exactly.
    ASSERT_EQ(dialog.controls.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const ExpectedControl& want = expected[i];
        SCOPED_TRACE(want.id);
        EXPECT_EQ(dialog.controls[i].id, want.id);  // template order is tab order
        QWidget* widget = ControlById(host, want.id);
        ASSERT_NE(widget, nullptr);
        EXPECT_TRUE(widget->inherits(want.qtClass)) << widget->metaObject()->className();
        EXPECT_EQ(ShownText(widget), QString::fromLatin1(want.text));
        EXPECT_EQ(widget->geometry(), units.ToPixels(want.x, want.y, want.width, want.height));
    }
}
}  // namespace

TEST(DialogTemplates, MainWindowIsBuiltFromTemplate102)
{
    ExpectBuiltAs(102, "RozovarEder_Iviri", 430, 289,
                  {
                      {2, "QPushButton", "Exit", 314, 255, 87, 20},
                      {1005, "QLabel", "Model:", 13, 261, 48, 9},
                      {1006, "QLabel", "Static", 68, 261, 135, 9},
                      {3, "QPushButton", "Refresh", 210, 255, 87, 20},
                  });
    QWidget host;
    BuildDialog(host, FindDialogTemplate(102));
    // The two labels on one row differ in alignment: the caption is right-aligned toward the
    // value, which is left-aligned.
    EXPECT_TRUE(ControlAs<QLabel>(host, 1005)->alignment() & Qt::AlignRight);
    EXPECT_TRUE(ControlAs<QLabel>(host, 1006)->alignment() & Qt::AlignLeft);
}

TEST(DialogTemplates, DirectSettingPageIsBuiltFromTemplate122)
{
    // 1013 and 1017 are matched by their fully qualified class name, since inherits compares the
    // meta-object's class name.
    ExpectBuiltAs(122, "Parameter Setting", 401, 213,
                  {
                      {1006, "QGroupBox", "", 44, 7, 313, 140},
                      {1172, "QLabel", "USB Serial Number", 49, 44, 83, 13},
                      {1001, "QLineEdit", "", 137, 42, 61, 12},
                      {1, "QPushButton", "Send to Printer", 300, 165, 87, 20},
                      {65535, "QGroupBox", "Network Setting", 59, 66, 188, 72},
                      {1007, "QLabel", " IP Address", 67, 85, 50, 20},
                      {1013, "vantrel::ui::IpAddressControl", "", 122, 83, 104, 12},
                      {1011, "QLabel", "Gateway", 67, 115, 50, 20},
                      {1017, "vantrel::ui::IpAddressControl", "", 122, 114, 104, 12},
                  });
}

TEST(DialogTemplates, AboutBoxIsBuiltFromTemplate100)
{
    const DialogTemplate& dialog = FindDialogTemplate(100);
    EXPECT_EQ(dialog.caption, "About Vantrel_Tool");
    EXPECT_EQ(dialog.width, 235);
    EXPECT_EQ(dialog.height, 55);
    QWidget host;
    BuildDialog(host, dialog);
    // Only the OK button is looked up by id; the version text and the icon are found below by
    // scanning every label for matching text, geometry or pixmap.
    auto* ok = ControlAs<QPushButton>(host, 1);
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), "OK");
    EXPECT_TRUE(ok->isDefault());
    const DialogUnits units = DialogUnitsFor(host.font());
    EXPECT_EQ(ok->geometry(), units.ToPixels(178, 7, 50, 14));
    bool versionShown = false;
    bool iconShown = false;
    for (QLabel* label : host.findChildren<QLabel*>()) {
        versionShown |= label->text() == "Vantrel_Tool Version 1.0" &&
                        label->geometry() == units.ToPixels(40, 10, 119, 8);
        // For the icon only the top-left corner is compared, not its size.
        iconShown |= !label->pixmap().isNull() && label->pos() == units.ToPixels(11, 17, 20, 20).topLeft();
    }
    EXPECT_TRUE(versionShown);
    EXPECT_TRUE(iconShown);
    EXPECT_EQ(LoadStringResource(IdsAboutBox), "&About Vantrel_Tool...");
}

TEST(DialogUnits, EachValueIsConvertedOnItsOwn)
{
    // Converting the right edge instead would give a width of 1 here.
    DialogUnits units{6, 13};
    // The expected values match x times 6/4 and y times 13/8, rounded to nearest: 1 gives 1.5 and
    // 1.625, both 2; 314 gives 471, 255 gives 414.375 so 414, 87 gives 130.5 so 131, and 20 gives
    // 32.5 so 33.
    EXPECT_EQ(units.ToPixels(1, 1, 1, 1), QRect(2, 2, 2, 2));
    EXPECT_EQ(units.ToPixels(314, 255, 87, 20), QRect(471, 414, 131, 33));
}

TEST(DialogUnits, BaseUnitsFollowTheFont)
{
    QFont small = DialogFontFor(FindDialogTemplate(122));
    QFont large = small;
    large.setPointSize(16);
    DialogUnits a = DialogUnitsFor(small);
    DialogUnits b = DialogUnitsFor(large);
    // Vertical base units exceed horizontal ones, and both grow when the point size goes up.
    EXPECT_GT(a.baseX, 2);
    EXPECT_GT(a.baseY, a.baseX);
    EXPECT_GT(b.baseX, a.baseX);
    EXPECT_GT(b.baseY, a.baseY);
}

TEST(DialogBuilder, OwnControlWinsOverANestedPagesControlOfTheSameId)
{
    // 1006 is the model text of the main window and the frame of the Direct Setting page.
    QWidget main;
    QWidget* page = new QWidget(&main);
    // The page is built into a child first, so when the main template is built later both hold a
    // control with id 1006.
    BuildDialog(*page, FindDialogTemplate(122));
    BuildDialog(main, FindDialogTemplate(102));
    EXPECT_TRUE(ControlById(main, 1006)->inherits("QLabel"));
    EXPECT_TRUE(ControlById(*page, 1006)->inherits("QGroupBox"));
    // An id that neither template has gives nullptr, not an exception.
    EXPECT_EQ(ControlById(main, 4242), nullptr);
}

TEST(DialogBuilder, ARequiredControlThatIsMissingOrOfAnotherClassNamesTheIdAndTheTemplate)
{
    QWidget main;
    BuildDialog(main, FindDialogTemplate(102));
    // RequiredControl returns a reference, and it throws std::logic_error when the control is
    // absent or of another class.
    EXPECT_EQ(RequiredControl<QLabel>(main, 1006).text(), "Static");
    // Gives the exception message, or "no error" if the lookup returned normally.
    auto failure = [](auto lookup) -> std::string {
        try {
            lookup();
        } catch (const std::logic_error& error) {
            return error.what();
        }
        return "no error";
    };
    // The message names the class asked for, the id and the number of the template the host was
    // built from.
    EXPECT_EQ(failure([&] { RequiredControl<QLabel>(main, 4242); }), "no QLabel with control id 4242 in template 102");
    EXPECT_EQ(failure([&] { RequiredControl<QPushButton>(main, 1006); }),
              "no QPushButton with control id 1006 in template 102");
}
