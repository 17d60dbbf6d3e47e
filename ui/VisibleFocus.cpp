#include "ui/VisibleFocus.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOption>
#include <QWidget>

namespace vantrel::ui {

namespace {
class VisibleFocusStyle : public QProxyStyle {
public:
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        // Frames of text views show no focus in most styles: draw it.
        if (element == PE_Frame && option && (option->state & State_HasFocus) &&
            qobject_cast<const QAbstractScrollArea*>(widget)) {
            painter->save();
            QPen pen(option->palette.color(QPalette::Highlight));
            pen.setWidth(2);
            painter->setPen(pen);
            painter->setBrush(Qt::NoBrush);
            painter->drawRect(option->rect.adjusted(1, 1, -1, -1));
            painter->restore();
        }
    }
};

// Styles draw the focus only after a keyboard focus change in the window:
// mark every window that takes the focus as such.
class FocusMarker : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::FocusIn)
            if (auto* widget = qobject_cast<QWidget*>(watched))
                if (QWidget* window = widget->window(); !window->testAttribute(Qt::WA_KeyboardFocusChange)) {
                    window->setAttribute(Qt::WA_KeyboardFocusChange);
                    window->update();
                }
        return QObject::eventFilter(watched, event);
    }
};
}  // namespace

void InstallVisibleFocus(QApplication& application)
{
    QApplication::setStyle(new VisibleFocusStyle);
    application.installEventFilter(new FocusMarker(&application));
}

}  // namespace vantrel::ui
