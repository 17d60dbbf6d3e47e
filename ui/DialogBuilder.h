#pragma once
// Turns a dialog template into Qt widgets. Positions in dialog units are
// converted the way the original platform does it: horizontal base = average
// width of the 52 letters A-Z a-z of the dialog font (rounded), vertical base
// = the font's height; x pixels = x * baseX / 4, y pixels = y * baseY / 8.
#include <QFont>
#include <QPoint>
#include <QRect>
#include <QSize>

#include "res/DialogTemplate.h"

class QWidget;

struct DialogUnits {
    int baseX = 6;
    int baseY = 13;
    int ToPixelsX(int units) const { return (units * baseX + 2) / 4; }
    int ToPixelsY(int units) const { return (units * baseY + 4) / 8; }
    QRect ToPixels(int x, int y, int width, int height) const;
    QSize ToPixels(int width, int height) const;
};

// The Qt font standing in for the template's font ("MS Sans Serif" -> the
// system sans font, "Fixedsys" -> the system fixed-pitch font).
QFont DialogFontFor(const DialogTemplate& dialog);
DialogUnits DialogUnitsFor(const QFont& font);

// Creates every control of `dialog` as a child of `host`, sets the host's font
// and fixed client size. Each control gets the Qt property "controlId", the
// host "templateId".
void BuildDialog(QWidget& host, const DialogTemplate& dialog);

// The control with that id among `host`'s descendants, or null.
QWidget* ControlById(const QWidget& host, int id);
template <class T>
T* ControlAs(const QWidget& host, int id)
{
    return qobject_cast<T*>(ControlById(host, id));
}

// A control the host's template must have: throws std::logic_error naming
// the id, the template and the expected class when there is no control of
// that id and class (a template and a page that disagree).
[[noreturn]] void MissingControl(const QWidget& host, int id, const char* className);
template <class T>
T& RequiredControl(const QWidget& host, int id)
{
    T* control = ControlAs<T>(host, id);
    if (!control)
        MissingControl(host, id, T::staticMetaObject.className());
    return *control;
}
