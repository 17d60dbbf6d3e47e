#pragma once
// The application object: owns everything that lives for the whole run (the
// store, the printer connection with its bus, device library and transport,
// and the three modules' sessions) and runs start-up, the main window and the
// end of the program.
#include <functional>
#include <memory>

#include "link/PrinterConnection.h"
#include "link/SharedBus.h"
#include "maa/MaaSession.h"
#include "store/ParameterStore.h"

namespace vantrel::ui {
class Prompter;
}  // namespace vantrel::ui

namespace vantrel::app {

class MainDialog;

class ToolApplication {
public:
    // Ends the process at once with the given code. Tests pass one that
    // records the code and returns; the caller then stops where it is.
    using ProcessExit = std::function<void(int)>;
    static void ExitProcessNow(int code);

    // `bus` may be null (the USB library could not be initialised): the
    // device library then fails to load and the program ends.
    ToolApplication(std::unique_ptr<link::UsbBus> bus, ui::Prompter& prompter, ProcessExit exitProcess = &ExitProcessNow,
                    link::ConnectionSettings settings = {});
    ~ToolApplication();
    ToolApplication(const ToolApplication&) = delete;
    ToolApplication& operator=(const ToolApplication&) = delete;

    // Instance initialisation, the modal main window and ExitInstance; returns
    // the process's exit code.
    int Run();
    int ExitInstance();

    // The printer does not answer: free the library and end the process (code 0).
    void EndProcessAfterFailedProbe();
    bool ProcessEnded() const { return processEnded_; }

    store::ParameterStore& Store() { return store_; }
    link::DeviceLibrary& Library() { return connection_.Library(); }
    link::PipeTransport& Transport() { return connection_.Transport(); }
    link::PrinterConnection& Connection() { return connection_; }
    maa::MaaSession& MainSession() { return mainSession_; }
    maa::MaaSession& SettingSession() { return settingSession_; }
    maa::MaaSession& BackupSession() { return backupSession_; }
    ui::Prompter& Messages() { return prompter_; }
    // Another view of the printer connection's bus, for a thread of its own
    // (a printer watcher); null when there is no USB library.
    std::unique_ptr<link::UsbBus> BusView();
    // The main window while Run shows it, else null.
    MainDialog* MainWindow() const { return mainWindow_; }

private:
    // The bus the connection and the watcher share, each through a view.
    std::unique_ptr<link::UsbBus> bus_;
    std::unique_ptr<link::SharedBus> sharedBus_;
    store::ParameterStore store_;
    ui::Prompter& prompter_;
    ProcessExit exitProcess_;
    link::PrinterConnection connection_;
    maa::MaaSession mainSession_;
    maa::MaaSession settingSession_;
    maa::MaaSession backupSession_;
    MainDialog* mainWindow_ = nullptr;
    bool processEnded_ = false;
};

}  // namespace vantrel::app
