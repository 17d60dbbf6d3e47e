// vantrel: the printer's service functions from the command line.
#include <csignal>
#include <iostream>
#include <thread>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

#include "link/win/WindowsPrinterBus.h"
#else
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "link/libusb/LibusbBus.h"
#endif

#include "cli/Vantrel.h"
#include "cli/WatchCommands.h"

using vantrel::link::UsbBus;
#ifdef _WIN32
using vantrel::link::win::CreateWindowsPrinterBus;
#else
using vantrel::link::libusb::CreateLibusbBus;
#endif

namespace {
// Outlives every thread that may ask it: never destroyed.
vantrel::cli::StopRequest& Stop()
{
    static auto* stop = new vantrel::cli::StopRequest;
    return *stop;
}

#ifdef _WIN32
// Windows runs the console's Ctrl+C handler on a thread of its own: it may ask at once.
extern "C" void RequestStop(int)
{
    Stop().Request();
}

void CatchStopSignals()
{
    std::signal(SIGINT, RequestStop);
    std::signal(SIGTERM, RequestStop);
}
#else
// The self-pipe: the handler writes one byte, all a signal handler may do,
// and a thread of its own passes the request on.
int stopPipe[2] = {-1, -1};

extern "C" void RequestStop(int)
{
    const char byte = 1;
    ssize_t written = ::write(stopPipe[1], &byte, 1);
    (void)written;
}

void CatchStopSignals()
{
    if (::pipe2(stopPipe, O_CLOEXEC) != 0)
        return;  // the signals then end the program as usual
    std::thread([] {
        char byte = 0;
        while (::read(stopPipe[0], &byte, 1) < 0 && errno == EINTR) {
        }
        Stop().Request();
    }).detach();
    struct sigaction action {};
    action.sa_handler = RequestStop;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}
#endif
}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
#ifdef _WIN32
    // The same bytes as on Linux: no line-end translation.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    std::unique_ptr<UsbBus> bus = CreateWindowsPrinterBus();
    bool terminal = _isatty(_fileno(stderr)) != 0;
#else
    std::unique_ptr<UsbBus> bus = CreateLibusbBus();
    bool terminal = ::isatty(STDERR_FILENO) == 1;
#endif
    vantrel::cli::Environment environment{bus.get(), std::cout, std::cerr, terminal, &Stop(), CatchStopSignals};
    int status = vantrel::cli::RunVantrel(arguments, environment);
    std::cout.flush();
    return status;
}
