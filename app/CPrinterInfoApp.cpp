#include "app/CPrinterInfoApp.h"

#include <cstdio>
#include <cstdlib>

#include "app/CPrinterInfoDlg.h"
#include "ui/Prompter.h"

namespace {
// What the transport talks to when the USB library could not be initialised:
// no device set can be had. The program never gets that far (the device
// library does not load), but the transport needs a bus to borrow.
class NoUsbBus final : public UsbBus {
protected:
    UsbResult EnumeratePrinterInterfaces(std::vector<PrinterInterfaceInfo>& out) override
    {
        out.clear();
        return UsbErrorNotSupported;
    }
    UsbResult Claim(const PrinterInterfaceInfo&, std::unique_ptr<UsbPrinterPort>&) override
    {
        return UsbErrorNotSupported;
    }
};
}  // namespace

void CPrinterInfoApp::ExitProcessNow(int code)
{
    std::fflush(nullptr);
    std::exit(code);
}

CPrinterInfoApp::CPrinterInfoApp(std::unique_ptr<UsbBus> bus, Prompter& prompter, ProcessExit exitProcess,
                                 Diagnostics diagnostics)
    : prompter_(prompter),
      exitProcess_(std::move(exitProcess)),
      bus_(std::move(bus)),
      library_(bus_.get(), prompter, store_.DeviceId, diagnostics),
      transport_(bus_ ? *bus_ : *(bus_ = std::make_unique<NoUsbBus>()), store_.MaaMessage, diagnostics),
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
