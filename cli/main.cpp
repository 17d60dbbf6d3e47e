// vantrel: the printer's service functions from the command line.
#include <iostream>
#include <unistd.h>

#include "cli/Vantrel.h"
#include "link/libusb/LibusbBus.h"

int main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
    std::unique_ptr<UsbBus> bus = CreateLibusbBus();
    vantrel::Environment environment{bus.get(), std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1};
    int status = vantrel::RunVantrel(arguments, environment);
    std::cout.flush();
    return status;
}
