// vantrel: the printer's service functions from the command line.
#include <atomic>
#include <csignal>
#include <iostream>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

#include "link/win/WindowsPrinterBus.h"
#else
#include <unistd.h>

#include "link/libusb/LibusbBus.h"
#endif

#include "cli/Vantrel.h"

using vantrel::link::UsbBus;
#ifdef _WIN32
using vantrel::link::win::CreateWindowsPrinterBus;
#else
using vantrel::link::libusb::CreateLibusbBus;
#endif

namespace {
// Lock-free, so the signal handler may set it.
std::atomic<bool> stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void RequestStop(int)
{
    stopRequested.store(true);
}

void CatchStopSignals()
{
    std::signal(SIGINT, RequestStop);
    std::signal(SIGTERM, RequestStop);
}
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
    vantrel::cli::Environment environment{bus.get(), std::cout, std::cerr, terminal, &stopRequested, CatchStopSignals};
    int status = vantrel::cli::RunVantrel(arguments, environment);
    std::cout.flush();
    return status;
}
