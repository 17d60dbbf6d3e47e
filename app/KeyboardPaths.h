#pragma once
// The main window's keyboard paths besides Tab: Ctrl+Tab and Ctrl+Shift+Tab
// choose the next and previous page, Ctrl+PgDn and Ctrl+PgUp step through
// the Direct Setting page and the four report tabs, wherever the focus is;
// Tab runs through the shown page from top to bottom, then Refresh, then
// Exit. The window's buttons never become its default button: Enter in a
// field is the window's own OK, and on a button it presses that button.
#include "app/MainSheet.h"

class QDialog;

namespace vantrel::app {

void InstallKeyboardPaths(QDialog& mainWindow, const MainSheetParts& parts);

// The views Ctrl+PgDn steps through: 0 is the Direct Setting page, 1 to 4 the
// report tabs of the Backup and Restore page.
inline constexpr int KeyboardViewCount = 5;
int CurrentKeyboardView(const MainSheetParts& parts);
void ShowKeyboardView(const MainSheetParts& parts, int view);

}  // namespace vantrel::app
