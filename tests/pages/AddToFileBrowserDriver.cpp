// "Add to File" with the real folder browser on the real window system, run
// the way the program runs it: from inside an application-modal main window,
// with QtPrompter and the Qt-drawn file dialog (as on a desktop without a
// file-dialog service). browser_end_to_end.sh drives it with xdotool and reads
// what it prints:
//   geometry NAME X Y W H   global rectangle of a control of "Add to File"
//   field TEXT              the Output File Name field after each change
//   browser shown ID        the folder browser appeared (its X window id)
//   browser hidden          the folder browser went
//   result N                "Add to File" ended with N (1 OK, 0 Cancel)
// The program ends when "Add to File" has ended.
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QWindow>
#include <cstdio>

#include "pages/AddToFileDialog.h"
#include "store/ParameterStore.h"
#include "ui/DialogBuilder.h"
#include "ui/QtPrompter.h"

using vantrel::pages::AddToFileDialog;
using vantrel::store::ParameterStore;
using vantrel::ui::ControlAs;
using vantrel::ui::QtPrompter;

namespace {
void Say(const QString& line)
{
    std::printf("%s\n", line.toLocal8Bit().constData());
    std::fflush(stdout);
}

void SayGeometry(const char* name, QWidget* widget)
{
    if (!widget)
        return;
    const QPoint at = widget->mapToGlobal(QPoint(0, 0));
    Say(QStringLiteral("geometry %1 %2 %3 %4 %5")
            .arg(QLatin1String(name))
            .arg(at.x())
            .arg(at.y())
            .arg(widget->width())
            .arg(widget->height()));
}

class BrowserWatcher : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (qobject_cast<QFileDialog*>(watched) && watched->isWidgetType()) {
            if (event->type() == QEvent::Show)
                Say(QStringLiteral("browser shown %1").arg(static_cast<qulonglong>(static_cast<QWidget*>(watched)->winId())));
            else if (event->type() == QEvent::Hide)
                Say(QStringLiteral("browser hidden"));
        }
        return QObject::eventFilter(watched, event);
    }
};
}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QCoreApplication::setApplicationName(QStringLiteral("Vantrel_Tool"));
    QApplication application(argc, argv);
    BrowserWatcher watcher;
    application.installEventFilter(&watcher);

    ParameterStore store;
    store.systemData = {"system"};
    QtPrompter prompter;

    QDialog mainWindow;  // stands for the main window, modal for the whole application
    mainWindow.setWindowTitle(QStringLiteral("RozovarEder_Iviri"));
    mainWindow.resize(640, 480);
    QTimer::singleShot(0, &mainWindow, [&] {
        AddToFileDialog dialog(store, prompter);
        auto* edit = ControlAs<QLineEdit>(dialog, AddToFileDialog::FileNameId);
        QObject::connect(edit, &QLineEdit::textChanged, [](const QString& text) { Say(QStringLiteral("field ") + text); });
        // The geometry once the dialog is on the screen (the script waits for it).
        auto* shown = new QTimer(&dialog);
        shown->setInterval(5);
        QObject::connect(shown, &QTimer::timeout, &dialog, [shown, &dialog, edit] {
            if (!dialog.isVisible() || !dialog.windowHandle() || !dialog.windowHandle()->isExposed())
                return;
            shown->stop();
            SayGeometry("dialog", &dialog);
            SayGeometry("browse", ControlAs<QPushButton>(dialog, AddToFileDialog::BrowseId));
            SayGeometry("ok", ControlAs<QPushButton>(dialog, AddToFileDialog::OkId));
            SayGeometry("cancel", ControlAs<QPushButton>(dialog, AddToFileDialog::CancelId));
            SayGeometry("edit", edit);
        });
        shown->start();
        const int result = dialog.exec();
        Say(QStringLiteral("result %1").arg(result));
        mainWindow.reject();
    });
    mainWindow.exec();
    return 0;
}
