// Vantrel_Tool: service utility for a USB printer.
//
//   Vantrel_Tool [--printer PATH]
//
// --printer PATH talks to the printer interface at PATH only (a path as
// `vantrel list` shows it, e.g. usb:1-2:1.0); without it, the first printer
// that opens is used.
#include <QApplication>
#include <QCommandLineParser>
#include <optional>

#include "app/CPrinterInfoApp.h"
#include "link/ChosenPrinterBus.h"
#include "link/LibusbBus.h"
#include "res/AppIcon.h"
#include "ui/QtPrompter.h"

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setWindowIcon(ApplicationIcon());

    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption printerOption("printer", "Use only the printer interface at PATH (see vantrel list).", "PATH");
    parser.addOption(printerOption);
    parser.process(application);
    std::optional<std::string> printer;
    if (parser.isSet(printerOption))
        printer = parser.value(printerOption).toStdString();

    QtPrompter prompter;
    CPrinterInfoApp app(
        [printer]() -> std::unique_ptr<UsbBus> {
            std::unique_ptr<UsbBus> bus = CreateLibusbBus();
            if (!bus)
                return nullptr;
            return std::make_unique<ChosenPrinterBus>(std::move(bus), printer);
        },
        prompter);
    return app.Run();
}
