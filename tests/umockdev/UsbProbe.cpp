// vantrel-usb-probe (test helper): opens a MAA session's framing through the
// real libusb path and reports what it saw. Run under vantrel-usb-printer.
//   exit 0: a printer answered the start header and the stop tail
//   exit 1: no printer interface on the bus
//   exit 2: a printer is there but a request failed
//   exit 3: libusb could not be initialised
#include <cstdio>
#include <string>
#include <vector>

#include "link/libusb/LibusbBus.h"
#include "link/PipeTransport.h"
#include "maa/MaaSession.h"
#include "store/ParameterStore.h"

using vantrel::link::libusb::CreateLibusbBus;
using vantrel::link::Diagnostics;
using vantrel::link::PipeTransport;
using vantrel::link::PrinterInterfaceInfo;
using vantrel::link::UsbBus;
using vantrel::link::UsbOk;
using vantrel::link::UsbResult;
using vantrel::link::UsbResultName;
using vantrel::store::ParameterStore;

int main()
{
    std::unique_ptr<UsbBus> bus = CreateLibusbBus();
    if (!bus) {
        std::printf("libusb: init failed\n");
        return 3;
    }
    std::vector<PrinterInterfaceInfo> interfaces;
    UsbResult listed = bus->ListPrinterInterfaces(interfaces);
    std::printf("interfaces: %zu (%s)\n", interfaces.size(), UsbResultName(listed));
    for (const PrinterInterfaceInfo& info : interfaces)
        std::printf("interface: %s alt %d\n", info.path.c_str(), info.altSetting);
    if (interfaces.empty())
        return 1;

    ParameterStore store;
    Diagnostics quiet = Diagnostics::Silent();
    PipeTransport link(*bus, quiet);
    link.timeouts.readMs = link.timeouts.writeMs = 2000;

    std::string path;
    if (auto port = link.OpenPrinterInterface(path)) {
        uint8_t reply[256] = {};
        int transferred = 0;
        UsbResult result = port->GetDeviceId(reply, sizeof reply, transferred, 2000);
        if (result == UsbOk && transferred > 2)
            std::printf("device id: %.*s\n", transferred - 2, reinterpret_cast<char*>(reply) + 2);
        else
            std::printf("device id: failed (%s)\n", UsbResultName(result));
    }

    uint8_t ack[8] = {};
    bool ok = link.WritePipe(vantrel::maa::StartHeader, 10) == 1 && link.ReadPipe(ack, 8) == 1;
    std::printf("start: %s %.7s\n", ok ? "ok" : "failed", reinterpret_cast<char*>(ack));
    ok = ok && link.WritePipe(vantrel::maa::StopTail, 9) == 1 && link.ReadPipe(ack, 8) == 1;
    std::printf("stop: %s\n", ok ? "ok" : "failed");
    return ok ? 0 : 2;
}
