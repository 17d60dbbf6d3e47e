#include "app/CPrinterInfoApp.h"

#include <cstdio>
#include <cstdlib>

#include "app/CPrinterInfoDlg.h"
#include "ui/Prompter.h"

namespace {
// The pipe transport lives as long as the application, the bus only while the
// device library is loaded: this forwards to the library's bus of the moment.
class LibraryBus : public UsbBus {
public:
    explicit LibraryBus(DeviceLibrary& library) : library_(library) {}
    int ListPrinterInterfaces(std::vector<PrinterInterfaceInfo>& out) override
    {
        if (UsbBus* bus = library_.Bus())
            return bus->ListPrinterInterfaces(out);
        out.clear();
        return UsbErrorNoDevice;
    }
    int Open(const PrinterInterfaceInfo& which, std::unique_ptr<UsbPrinterPort>& port) override
    {
        if (UsbBus* bus = library_.Bus())
            return bus->Open(which, port);
        return UsbErrorNoDevice;
    }

private:
    DeviceLibrary& library_;
};
}  // namespace

void CPrinterInfoApp::ExitProcessNow(int code)
{
    std::fflush(nullptr);
    std::exit(code);
}

CPrinterInfoApp::CPrinterInfoApp(UsbBusFactory busFactory, Prompter& prompter, ProcessExit exitProcess,
                                 Diagnostics diagnostics)
    : prompter_(prompter),
      exitProcess_(std::move(exitProcess)),
      library_(std::move(busFactory), prompter, store_, diagnostics),
      libraryBus_(std::make_unique<LibraryBus>(library_)),
      transport_(*libraryBus_, store_, diagnostics),
      mainSession_(transport_, store_),
      settingSession_(transport_, store_),
      backupSession_(transport_, store_)
{
}

CPrinterInfoApp::~CPrinterInfoApp() = default;

int CPrinterInfoApp::Run()
{
    if (!library_.LoadDeviceLibrary())
        return ExitInstance();  // the library has told the user already
    {
        CPrinterInfoDlg window(*this);
        mainWindow_ = &window;
        window.DoModal();
        mainWindow_ = nullptr;
        if (processEnded_)
            return 0;
        window.DestroyWindow();
    }
    return ExitInstance();
}

int CPrinterInfoApp::ExitInstance()
{
    library_.UnloadDeviceLibrary();
    return 0;
}

void CPrinterInfoApp::EndProcessAfterFailedProbe()
{
    library_.UnloadDeviceLibrary();
    processEnded_ = true;
    exitProcess_(0);
}
