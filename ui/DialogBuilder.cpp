#include "ui/DialogBuilder.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>
#include <stdexcept>
#include <string>

#include "ui/AppIcon.h"
#include "ui/IpAddressControl.h"

QRect DialogUnits::ToPixels(int x, int y, int width, int height) const
{
    // Each value is converted on its own, as the dialog manager does.
    return {ToPixelsX(x), ToPixelsY(y), ToPixelsX(width), ToPixelsY(height)};
}

QSize DialogUnits::ToPixels(int width, int height) const
{
    return {ToPixelsX(width), ToPixelsY(height)};
}

QFont DialogFontFor(const DialogTemplate& dialog)
{
    QFont font;
    if (dialog.fontName == "MS Sans Serif")
        font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    else if (dialog.fontName == "Fixedsys")
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    else
        font = QFont(QString::fromStdString(dialog.fontName));
    font.setPointSize(dialog.fontPointSize);
    return font;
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
    QString in = QString::fromStdString(text);
    QString out;
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] == QLatin1Char('&') && i + 1 < in.size())
            ++i;
        out += in[i];
    }
    return out;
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
        label->setText((control.styles & StyleNoPrefix) ? text : WithoutPrefixes(control.text));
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
    throw std::logic_error("no " + std::string(className) + " with control id " + std::to_string(id) + " in " + dialog);
}
