#pragma once
// The main window (template 102): reads the printer once at start, shows its
// model and the main property sheet, reads again on Refresh, and ends the
// program when it closes.
#include <QDialog>
#include <QSize>
#include <functional>
#include <string>

#include "app/MainSheet.h"
#include "app/NamedMutex.h"
#include "params/InformationQueries.h"
#include "res/ControlIds.h"

class QAction;
class QLabel;

namespace vantrel::app {

class PrinterBar;
class ToolApplication;

inline constexpr const char* StartupWaitText = "It takes a few minutes. Please wait.";
inline constexpr const char* MainWindowMutexName = "VAZIVO";

class MainDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int TemplateId = res::control_ids::main_window::Template;

    explicit MainDialog(ToolApplication& app, QWidget* parent = nullptr);
    ~MainDialog() override;

    // OnInitDialog, then the modal loop; -1 when the process ended during
    // initialisation (no window was shown).
    int DoModal();
    // Window initialisation up to the first showing. False when the printer
    // did not answer and the process has been ended.
    bool OnInitDialog();
    // Closes the mutex before the window goes.
    void DestroyWindow();

    // Starts reading the printer again (nothing while a printer action runs);
    // its end shows the outcome and refreshes the pages.
    void OnRefresh();
    void OnAbout();

    const std::string& ModelText() const { return modelText_; }
    const MainSheetParts& Sheet() const { return sheet_; }
    bool MutexHeld() const { return mutex_.IsHeld(); }
    // The name was there already (another copy of the program, or another test run, holds it).
    bool MutexFoundHeld() const { return mutex_.AlreadyExisted(); }
    QAction* AboutAction() const { return aboutAction_; }
    // The line below the buttons that says the last read did not complete
    // (hidden after a complete one): wrapped to the window's width, the
    // window grown to hold it; the cause in its tool tip and accessible
    // description.
    QLabel* ReadStatus() const { return readStatus_; }
    // The printer line above it: the printer the values come from, the others
    // present, what happened to them.
    PrinterBar* Printers() const { return printerBar_; }

    // Switches to the printer at `path`: asks first about edits not sent, as
    // the end of the program does; then forgets every value of the printer
    // left behind and reads the new one as at start-up. Nothing while a
    // printer action runs.
    void SwitchPrinter(const std::string& path);

    // Before the program ends: when the Direct Setting page holds edits that
    // were not sent, asks whether to send them, throw them away or stay.
    // True when the program may end now. Send starts the send and is false:
    // `end` follows once everything went through. False while a printer
    // action runs.
    bool MayEnd(const std::function<void()>& end);

public slots:
    void accept() override;  // the OK command (Enter): ends the program
    void reject() override;  // Exit, Escape, the close box: ends the program

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void ShowModelText();  // ModelText into control 1006
    void TakeModelText();  // control 1006 back into ModelText
    void ShowReadOutcome(const link::ActionOutcome& outcome, bool refresh);
    void PlaceReadStatus();
    void ReadSwitchedPrinter(const std::string& path);
    // Reads the printer (`newPrinter`: as at start-up) under the progress window.
    void StartRead(bool newPrinter);

    ToolApplication& app_;
    std::string modelText_;
    params::InformationQueries queries_;
    MainSheetParts sheet_;
    NamedMutex mutex_;
    QAction* aboutAction_ = nullptr;
    QLabel* readStatus_ = nullptr;
    PrinterBar* printerBar_ = nullptr;
    QSize sheetWindowSize_;  // the window's size around the sheet, without the status line
};

}  // namespace vantrel::app
