/*
 * Owns the objects that live for the whole run and drives start-up, the modal main window and
 * shutdown. Run initialises the device library, shows the window, then shuts the library down
 * through ExitInstance. EndProcessAfterFailedProbe shuts the library down and ends the process
 * from inside the window's run; when the exit function returns instead, Run sees processEnded_ and
 * leaves without touching the window or the library again.
 */
#include "app/ToolApplication.h"

#include <cstdio>
#include <cstdlib>

#include "app/MainDialog.h"
#include "ui/Prompter.h"

namespace vantrel::app {

using link::ConnectionSettings;
using link::UsbBus;
using ui::Prompter;

void ToolApplication::ExitProcessNow(int code)
{
    std::fflush(nullptr);
    std::exit(code);
}

// Members are built in declaration order: sharedBus_ wraps bus_, and connection_ takes a BusView,
// so both must exist first; with a null bus the connection gets a null view.
ToolApplication::ToolApplication(std::unique_ptr<UsbBus> bus, Prompter& prompter, ProcessExit exitProcess,
                                 ConnectionSettings settings)
    : bus_(std::move(bus)),
      sharedBus_(bus_ ? std::make_unique<link::SharedBus>(*bus_) : nullptr),
      prompter_(prompter),
      exitProcess_(std::move(exitProcess)),
      connection_(BusView(), prompter, std::move(settings)),
      mainSession_(connection_.Transport()),
      settingSession_(connection_.Transport()),
      backupSession_(connection_.Transport())
{
}

ToolApplication::~ToolApplication() = default;

std::unique_ptr<UsbBus> ToolApplication::BusView()
{
    return sharedBus_ ? sharedBus_->View() : nullptr;
}

int ToolApplication::Run()
{
    // Even when initialisation fails, ExitInstance still runs Shutdown.
    if (!connection_.Library().Initialise())
        return ExitInstance();  // the library has told the user already
    {
        MainDialog window(*this);
        mainWindow_ = &window;
        window.DoModal();
        mainWindow_ = nullptr;
        // The library was shut down already, so the window is neither destroyed nor the library
        // shut down a second time.
        if (processEnded_)
            return 0;
        window.DestroyWindow();
    }
    return ExitInstance();
}

int ToolApplication::ExitInstance()
{
    connection_.Library().Shutdown();
    return 0;
}

void ToolApplication::EndProcessAfterFailedProbe()
{
    connection_.Library().Shutdown();
    processEnded_ = true;
    exitProcess_(0);
}

}  // namespace vantrel::app
