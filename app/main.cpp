// Vantrel_Tool: service utility for a USB printer.
//
//   Vantrel_Tool [--printer PATH] [--trace] [--record FILE] [--version]
//
// --printer PATH talks to the printer interface at PATH only (a path as
// `vantrel list` shows it, e.g. usb:1-2:1.0); without it, the first printer
// that opens is used. --trace (or VANTREL_TRACE=1) writes one line per USB
// operation to standard error. --record FILE writes every USB transfer into
// FILE, a capture as the kernel's usbmon gives it (link/UsbCapture.h).
#include <QApplication>
#include <QCommandLineParser>
#include <cstdio>
#include <cstring>
#include <optional>

#include "app/ToolApplication.h"
#include "app/Version.h"
#include "link/UsbCapture.h"
#include "link/libusb/LibusbBus.h"
#include "ui/AppIcon.h"
#include "ui/QtPrompter.h"
#include "ui/RestingCaret.h"
#include "ui/VisibleFocus.h"

using vantrel::app::ToolApplication;
using vantrel::app::ProgramInternalName;
using vantrel::app::ProgramVersion;
using vantrel::link::ConnectionSettings;
using vantrel::link::libusb::CreateLibusbBus;
using vantrel::link::StandardErrorTrace;
using vantrel::link::TraceAskedByEnvironment;
using vantrel::link::UsbCapture;
using vantrel::ui::ApplicationIcon;
using vantrel::ui::InstallRestingCaret;
using vantrel::ui::InstallVisibleFocus;
using vantrel::ui::QtPrompter;

int main(int argc, char** argv)
{
    // Answered before Qt starts, so that it needs no display.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s %s\n", ProgramInternalName, ProgramVersion);
            return 0;
        }
    }
    QCoreApplication::setApplicationName(QString::fromLatin1(ProgramInternalName));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(ProgramVersion));
    QApplication application(argc, argv);
    QApplication::setWindowIcon(ApplicationIcon());
    InstallVisibleFocus(application);
    InstallRestingCaret(application);

    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption printerOption("printer", "Use only the printer interface at PATH (see vantrel list).", "PATH");
    QCommandLineOption traceOption("trace", "Write one line per USB operation to standard error.");
    QCommandLineOption recordOption("record", "Record every USB transfer into FILE, a capture Wireshark opens.",
                                    "FILE");
    parser.addOption(printerOption);
    parser.addOption(traceOption);
    parser.addOption(recordOption);
    parser.process(application);
    std::optional<std::string> printer;
    if (parser.isSet(printerOption))
        printer = parser.value(printerOption).toStdString();

    QtPrompter prompter;
    ConnectionSettings settings;
    settings.printer = printer;
    if (parser.isSet(traceOption) || TraceAskedByEnvironment())
        settings.trace = StandardErrorTrace();
    if (parser.isSet(recordOption)) {
        std::string error;
        settings.recording = UsbCapture::Create(parser.value(recordOption).toStdString(), error);
        if (!settings.recording) {
            std::fprintf(stderr, "%s: %s\n", ProgramInternalName, error.c_str());
            return 2;
        }
    }
    const std::shared_ptr<UsbCapture> recording = settings.recording;
    ToolApplication app(CreateLibusbBus(), prompter, &ToolApplication::ExitProcessNow, std::move(settings));
    const int status = app.Run();
    // The run's outcome stands; the capture says how far it got.
    if (recording && !recording->StoppedShort().empty())
        std::fprintf(stderr, "%s: %s\n", ProgramInternalName, recording->StoppedShort().c_str());
    return status;
}
