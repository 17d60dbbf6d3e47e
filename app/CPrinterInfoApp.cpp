/*
 * Owns the printer connection and three sessions over its one transport, and runs the main window
 * between loading and unloading the device library. A failed printer probe ends things early: it
 * unloads the library, marks the process ended and calls the injected exit.
 */
#include "app/CPrinterInfoApp.h"

#include <cstdio>
#include <cstdlib>

#include "app/CPrinterInfoDlg.h"
#include "ui/Prompter.h"

namespace vantrel::app {

using link::ConnectionSettings;
using link::UsbBus;
using ui::Prompter;

void CPrinterInfoApp::ExitProcessNow(int code)
{
    // Flushes every C output stream first, since the exit may come from inside the main window's
    // initialisation.
    std::fflush(nullptr);
    std::exit(code);
}

CPrinterInfoApp::CPrinterInfoApp(std::unique_ptr<UsbBus> bus, Prompter& prompter, ProcessExit exitProcess,
                                 ConnectionSettings settings)
    : prompter_(prompter),
      exitProcess_(std::move(exitProcess)),
      connection_(std::move(bus), prompter, std::move(settings)),
      mainSession_(connection_.Transport()),
      settingSession_(connection_.Transport()),
      backupSession_(connection_.Transport())
{
}

CPrinterInfoApp::~CPrinterInfoApp() = default;

int CPrinterInfoApp::Run()
{
    if (!connection_.Library().LoadDeviceLibrary())
        return ExitInstance();  // the library has told the user already
    {
        CPrinterInfoDlg window(*this);
        mainWindow_ = &window;
        window.DoModal();
        mainWindow_ = nullptr;
        // Set when an injected exit returned after a failed probe. The library is unloaded
        // already, so ExitInstance is skipped.
        if (processEnded_)
            return 0;
        window.DestroyWindow();
    }
    return ExitInstance();
}

int CPrinterInfoApp::ExitInstance()
{
    connection_.Library().UnloadDeviceLibrary();
    return 0;
}

void CPrinterInfoApp::EndProcessAfterFailedProbe()
{
    connection_.Library().UnloadDeviceLibrary();
    processEnded_ = true;
    exitProcess_(0);
}

}  // namespace vantrel::app
