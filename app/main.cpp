// Vantrel_Tool: service utility for a USB printer.
#include <QApplication>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "app/CPrinterInfoApp.h"
#include "app/Version.h"
#include "link/LibusbBus.h"
#include "res/AppIcon.h"
#include "ui/QtPrompter.h"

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
    QtPrompter prompter;
    std::unique_ptr<UsbBus> bus = CreateLibusbBus();
    bool traceOption = false;
    for (int i = 1; i < argc; ++i)
        traceOption = traceOption || std::string_view(argv[i]) == "--trace";
    if (bus && (traceOption || TraceAskedByEnvironment()))
        bus->SetTrace(StandardErrorTrace());
    CPrinterInfoApp app(std::move(bus), prompter);
    return app.Run();
}
