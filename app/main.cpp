// Vantrel_Tool: service utility for a USB printer.
#include <QApplication>

#include "app/CPrinterInfoApp.h"
#include "link/LibusbBus.h"
#include "res/AppIcon.h"
#include "ui/QtPrompter.h"

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setWindowIcon(ApplicationIcon());
    QtPrompter prompter;
    CPrinterInfoApp app(&CreateLibusbBus, prompter);
    return app.Run();
}
