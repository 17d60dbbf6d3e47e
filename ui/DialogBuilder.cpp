#include "ui/DialogBuilder.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>
#include <stdexcept>
#include <string>

#include "res/ControlIds.h"
#include "ui/AppIcon.h"
#include "ui/IpAddressControl.h"

namespace vantrel::ui {

using res::ControlKind;
using res::ControlTemplate;
using res::DialogCaption;
using res::DialogTemplate;
using res::FindDialogTemplate;
using res::StyleAutoHScroll;
using res::StyleBorder;
using res::StyleDisabled;
using res::StyleHScroll;
using res::StyleHidden;
using res::StyleMultiLine;
using res::StyleNoPrefix;
using res::StyleReadOnly;
using res::StyleRightAlign;
using res::StyleTabStop;
using res::StyleVScroll;

QRect DialogUnits::ToPixels(int x, int y, int width, int height) const
{
    // Each value is converted on its own, as the dialog manager does.
    return {ToPixelsX(x), ToPixelsY(y), ToPixelsX(width), ToPixelsY(height)};
}

QSize DialogUnits::ToPixels(int width, int height) const
{
    return {ToPixelsX(width), ToPixelsY(height)};
}

namespace {
QFont TemplateFont(const DialogTemplate& dialog, double scale)
{
    QFont font;
    if (dialog.fontName == "MS Sans Serif")
        font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    else if (dialog.fontName == "Fixedsys")
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    else
        font = QFont(QString::fromStdString(dialog.fontName));
    if (scale == 1.0)
        font.setPointSize(dialog.fontPointSize);
    else
        font.setPointSizeF(dialog.fontPointSize * scale);
    return font;
}

// Room the window system needs around the main window: title bar and frame.
constexpr int WindowFrameAllowance = 48;

// 1, or less when the main window at its template's size would not fit the
// screen (a small screen, or a large scale factor): then every dialog's font,
// and with it every dialog, shrinks by the same factor.
double ScreenFitScale()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return 1.0;
    const QSize room = screen->availableGeometry().size() - QSize(WindowFrameAllowance, WindowFrameAllowance);
    const DialogTemplate& main = FindDialogTemplate(res::control_ids::main_window::Template);
    double scale = 1.0;
    for (; scale > 0.5; scale -= 0.05) {
        const QSize size = DialogUnitsFor(TemplateFont(main, scale)).ToPixels(main.width, main.height);
        if (size.width() <= room.width() && size.height() <= room.height())
            break;
    }
    return scale;
}
}  // namespace

double DialogFontScale()
{
    static const double scale = ScreenFitScale();
    return scale;
}

QFont DialogFontFor(const DialogTemplate& dialog)
{
    return TemplateFont(dialog, DialogFontScale());
}

DialogUnits DialogUnitsFor(const QFont& font)
{
    static const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    QFontMetrics metrics(font);
    DialogUnits units;
    units.baseX = (metrics.horizontalAdvance(letters) + 26) / 52;
    units.baseY = metrics.height();
    return units;
}

namespace {
// Static text shows "&&" as "&" and takes a single "&" as a mnemonic marker.
QString WithoutPrefixes(const std::string& text)
{
    return VisibleText(QString::fromStdString(text));
}

QWidget* CreateControl(QWidget& host, const ControlTemplate& control, const DialogUnits& units)
{
    const QString text = QString::fromStdString(control.text);
    QRect geometry = units.ToPixels(control.x, control.y, control.width, control.height);
    QWidget* widget = nullptr;
    switch (control.kind) {
    case ControlKind::PushButton:
    case ControlKind::DefPushButton: {
        auto* button = new QPushButton(text, &host);
        button->setDefault(control.kind == ControlKind::DefPushButton);
        // Buttons take the focus when clicked even where Tab does not reach them.
        button->setFocusPolicy((control.styles & StyleTabStop) ? Qt::StrongFocus : Qt::ClickFocus);
        widget = button;
        break;
    }
    case ControlKind::GroupBox:
        widget = new QGroupBox(text, &host);
        widget->setFocusPolicy(Qt::NoFocus);
        break;
    case ControlKind::StaticText: {
        auto* label = new QLabel(&host);
        label->setTextFormat(Qt::PlainText);
        // A label with a buddy keeps its "&": Qt underlines the letter once the buddy is set.
        const bool mnemonic = control.buddy != 0 && !(control.styles & StyleNoPrefix);
        label->setText(((control.styles & StyleNoPrefix) || mnemonic) ? text : WithoutPrefixes(control.text));
        label->setAlignment(Qt::AlignTop | ((control.styles & StyleRightAlign) ? Qt::AlignRight : Qt::AlignLeft));
        label->setWordWrap(true);
        widget = label;
        break;
    }
    case ControlKind::Edit:
        if (control.styles & StyleMultiLine) {
            auto* edit = new QPlainTextEdit(&host);
            edit->setPlainText(text);
            edit->setReadOnly(control.styles & StyleReadOnly);
            // Tab leaves the edit, also backwards: it never keeps the focus.
            edit->setTabChangesFocus(true);
            edit->setLineWrapMode((control.styles & (StyleAutoHScroll | StyleHScroll)) ? QPlainTextEdit::NoWrap
                                                                                       : QPlainTextEdit::WidgetWidth);
            edit->setVerticalScrollBarPolicy((control.styles & StyleVScroll) ? Qt::ScrollBarAlwaysOn
                                                                             : Qt::ScrollBarAlwaysOff);
            edit->setHorizontalScrollBarPolicy((control.styles & StyleHScroll) ? Qt::ScrollBarAlwaysOn
                                                                               : Qt::ScrollBarAlwaysOff);
            if (!(control.styles & StyleBorder))
                edit->setFrameShape(QFrame::NoFrame);
            widget = edit;
        } else {
            auto* edit = new QLineEdit(text, &host);
            edit->setFrame(control.styles & StyleBorder);
            edit->setReadOnly(control.styles & StyleReadOnly);
            widget = edit;
        }
        widget->setFocusPolicy((control.styles & StyleTabStop) ? Qt::StrongFocus : Qt::ClickFocus);
        break;
    case ControlKind::IpAddress: {
        auto* address = new IpAddressControl(&host);
        if (!(control.styles & StyleTabStop))
            address->Field(0)->setFocusPolicy(Qt::ClickFocus);
        widget = address;
        break;
    }
    case ControlKind::Tab:
        // Stands for the tab control until its owner puts the real one in its place.
        widget = new QWidget(&host);
        break;
    case ControlKind::Icon: {
        auto* label = new QLabel(&host);
        label->setPixmap(ApplicationIcon().pixmap(32, 32));
        // An icon control takes the icon's size, whatever the template says.
        geometry.setSize(QSize(32, 32));
        widget = label;
        break;
    }
    }
    widget->setGeometry(geometry);
    widget->setProperty("controlId", control.id);
    if (!control.accessibleName.empty()) {
        widget->setAccessibleName(QString::fromStdString(control.accessibleName));
        if (auto* address = qobject_cast<IpAddressControl*>(widget))
            address->NameFields(widget->accessibleName());
    }
    if (!control.accessibleDescription.empty())
        widget->setAccessibleDescription(QString::fromStdString(control.accessibleDescription));
    widget->setEnabled(!(control.styles & StyleDisabled));
    widget->setVisible(!(control.styles & StyleHidden));
    return widget;
}
}  // namespace

void BuildDialog(QWidget& host, const DialogTemplate& dialog)
{
    host.setProperty("templateId", dialog.id);
    const QFont font = DialogFontFor(dialog);
    host.setFont(font);
    const DialogUnits units = DialogUnitsFor(font);
    host.setFixedSize(units.ToPixels(dialog.width, dialog.height));
    if (dialog.styles & DialogCaption)
        host.setWindowTitle(QString::fromStdString(dialog.caption));
    for (const ControlTemplate& control : dialog.controls)
        CreateControl(host, control, units);
    // Buddies once every control exists: a label may come before or after its control.
    for (const ControlTemplate& control : dialog.controls)
        if (control.buddy != 0)
            if (auto* label = ControlAs<QLabel>(host, control.id))
                label->setBuddy(ControlById(host, control.buddy));
}

QString VisibleText(const QString& text)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && i + 1 < text.size())
            ++i;
        out += text[i];
    }
    return out;
}

QWidget* ControlById(const QWidget& host, int id)
{
    // Breadth first: a dialog's own control wins over one of a nested page.
    QList<const QObject*> level{&host};
    while (!level.isEmpty()) {
        QList<const QObject*> next;
        for (const QObject* parent : level)
            for (QObject* child : parent->children()) {
                auto* widget = qobject_cast<QWidget*>(child);
                if (!widget)
                    continue;
                QVariant value = widget->property("controlId");
                if (value.isValid() && value.toInt() == id)
                    return widget;
                next.append(widget);
            }
        level = next;
    }
    return nullptr;
}

void MissingControl(const QWidget& host, int id, const char* className)
{
    QVariant templateId = host.property("templateId");
    std::string dialog =
        templateId.isValid() ? "template " + std::to_string(templateId.toInt()) : "a window built from no template";
    std::string name(className);
    name.erase(0, name.rfind(':') + 1);  // the class's own name, without its namespace
    throw std::logic_error("no " + name + " with control id " + std::to_string(id) + " in " + dialog);
}

}  // namespace vantrel::ui
