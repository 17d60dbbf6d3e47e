/*
 * Wraps another bus, either borrowed or owned, and narrows it to one chosen interface path.
 * Listing keeps only entries at that path, and a claim of any other path is refused as not found
 * without asking the wrapped bus.
 */
#include "link/ChosenPrinterBus.h"

#include <algorithm>

ChosenPrinterBus::ChosenPrinterBus(UsbBus& bus, std::optional<std::string> onlyPath)
    : bus_(bus), onlyPath_(std::move(onlyPath))
{
}

// owned_ is declared before bus_, so it is set first and bus_ can bind to the object it now holds.
ChosenPrinterBus::ChosenPrinterBus(std::unique_ptr<UsbBus> bus, std::optional<std::string> onlyPath)
    : owned_(std::move(bus)), bus_(*owned_), onlyPath_(std::move(onlyPath))
{
}

UsbResult ChosenPrinterBus::EnumeratePrinterInterfaces(std::vector<PrinterInterfaceInfo>& out)
{
    UsbResult listed = bus_.ListPrinterInterfaces(out);
    // Only a successful listing is filtered; a failed one is passed on with its result untouched.
    if (listed == UsbOk && onlyPath_)
        std::erase_if(out, [this](const PrinterInterfaceInfo& info) { return info.path != *onlyPath_; });
    return listed;
}

UsbResult ChosenPrinterBus::Claim(const PrinterInterfaceInfo& which, std::unique_ptr<UsbPrinterPort>& port)
{
    if (onlyPath_ && which.path != *onlyPath_)
        return UsbErrorNotFound;
    return bus_.Open(which, port);
}
