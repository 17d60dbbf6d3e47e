#pragma once
// Keeps the keyboard focus visible on every control of every window: the
// focus frame shows whether the focus came by Tab, by a mnemonic, by a click
// or from the program (a window that opens with the focus on its Cancel), and
// multi-line text views draw a highlighted frame while they hold the focus.
class QApplication;

namespace vantrel::ui {

void InstallVisibleFocus(QApplication& application);

}  // namespace vantrel::ui
