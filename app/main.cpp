// Vantrel_Tool: service utility for a USB printer.
#include <QApplication>
#include <cstdio>
#include <cstring>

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
    CPrinterInfoApp app(&CreateLibusbBus, prompter);
    return app.Run();
}
