#pragma once
// Turns a dialog template into Qt widgets. Positions in dialog units are
// converted the way the original platform does it: horizontal base = average
// width of the 52 letters A-Z a-z of the dialog font (rounded), vertical base
// = the font's height; x pixels = x * baseX / 4, y pixels = y * baseY / 8.
#include <QFont>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include "res/DialogTemplate.h"

class QWidget;

namespace vantrel::ui {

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
// On a screen too small for the main window (counted in the scaled pixels of
// a high scale factor) the fonts shrink, all by the same factor
// (DialogFontScale(), 1 where the window fits), so that no window is cut off.
QFont DialogFontFor(const res::DialogTemplate& dialog);
double DialogFontScale();
DialogUnits DialogUnitsFor(const QFont& font);

// Creates every control of `dialog` as a child of `host`, sets the host's font
// and fixed client size. Each control gets the Qt property "controlId", the
// host "templateId".
void BuildDialog(QWidget& host, const res::DialogTemplate& dialog);

// A text as shown: "&&" as "&", a single "&" (the mnemonic's underline) dropped.
QString VisibleText(const QString& text);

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

}  // namespace vantrel::ui
