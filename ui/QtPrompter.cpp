#include "ui/QtPrompter.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QStandardPaths>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <algorithm>

#include "ui/AppIcon.h"

namespace vantrel::ui {

std::string ApplicationTitle()
{
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName().toStdString();
}

namespace {
QString Title()
{
    return QString::fromStdString(ApplicationTitle());
}
}  // namespace

QWidget* CurrentOwnerWindow()
{
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    return QApplication::activeWindow();
}

void QtPrompter::ShowMessage(const std::string& text)
{
    ShowMessageWithDetails(text, {});
}

void QtPrompter::ShowMessageWithDetails(const std::string& text, const std::string& details)
{
    // A plain OK box gets the exclamation icon, as the application's boxes always have.
    QMessageBox box(QMessageBox::Warning, Title(), QString::fromLocal8Bit(text), QMessageBox::Ok,
                    CurrentOwnerWindow());
    box.setWindowIcon(ApplicationIcon());
    if (!details.empty())
        box.setDetailedText(QString::fromLocal8Bit(details));
    box.exec();
}

bool QtPrompter::AskYesNo(QWidget* owner, const std::string& text, const std::string& caption)
{
    QMessageBox box(QMessageBox::Critical, QString::fromLocal8Bit(caption), QString::fromLocal8Bit(text),
                    QMessageBox::Yes | QMessageBox::No, owner);
    box.setDefaultButton(QMessageBox::Yes);
    box.setWindowIcon(ApplicationIcon());
    return box.exec() == QMessageBox::Yes;
}

UnsentEditsAnswer QtPrompter::AskUnsentEdits(QWidget* owner, const std::string& text)
{
    QMessageBox box(QMessageBox::Question, Title(), QString::fromLocal8Bit(text), QMessageBox::NoButton,
                    owner ? owner : CurrentOwnerWindow());
    box.setInformativeText(QStringLiteral("Send them to the printer before the program ends?"));
    box.setWindowIcon(ApplicationIcon());
    QPushButton* send = box.addButton(QStringLiteral("&Send to Printer"), QMessageBox::AcceptRole);
    QPushButton* discard = box.addButton(QStringLiteral("&Discard"), QMessageBox::DestructiveRole);
    QPushButton* stay = box.addButton(QStringLiteral("S&tay"), QMessageBox::RejectRole);
    send->setAccessibleDescription(QStringLiteral("Sends the changes, then ends the program"));
    discard->setAccessibleDescription(QStringLiteral("Ends the program without sending the changes"));
    stay->setAccessibleDescription(QStringLiteral("Goes back to the window; nothing is sent"));
    box.setDefaultButton(send);
    box.setEscapeButton(stay);
    box.exec();
    if (box.clickedButton() == send)
        return UnsentEditsAnswer::Send;
    if (box.clickedButton() == discard)
        return UnsentEditsAnswer::Discard;
    return UnsentEditsAnswer::Stay;
}

namespace {
// Closes the folder browser, as cancelled, when the window that asked for it
// is hidden (it ended: OK, Cancel, its close box) or goes.
class BrowserCloser : public QObject {
public:
    BrowserCloser(QObject* owner, QFileDialog* browser) : browser_(browser)
    {
        if (owner)
            owner->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Hide && !event->spontaneous() && browser_ && browser_->isVisible())
            browser_->reject();
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<QFileDialog> browser_;
};

// Puts the browser just below (or else above) the window that asked, so that
// both can be seen and used; where neither fits it stays centred over it.
void PlaceBeside(QWidget& browser, QWidget* owner)
{
    if (!owner || !owner->isVisible() || !owner->screen())
        return;
    const QRect screen = owner->screen()->availableGeometry();
    const QRect ownerFrame = owner->frameGeometry();
    const QSize size = browser.sizeHint().expandedTo(browser.minimumSizeHint());
    // The browser's frame is not known before it is shown: take the owner's.
    const int frameHeight = size.height() + ownerFrame.height() - owner->height();
    constexpr int Gap = 8;
    int y = ownerFrame.bottom() + 1 + Gap;  // move() places the frame
    if (y + frameHeight - 1 > screen.bottom()) {
        y = ownerFrame.top() - Gap - frameHeight;
        if (y < screen.top())
            return;
    }
    int x = ownerFrame.center().x() - size.width() / 2;
    x = std::max(screen.left(), std::min(x, screen.right() + 1 - size.width()));
    browser.resize(size);
    browser.move(x, y);
}
}  // namespace

std::optional<std::string> QtPrompter::ChooseFolder(QWidget* owner)
{
    // The folder browser has no title text and starts at the desktop. It is
    // not modal: the window that asked stays usable meanwhile (it takes typing
    // and its buttons work), and this call returns when the browser closes.
    // The browser is a window of its own that belongs to the window that
    // asked: that window is itself modal, and Qt lets input reach only a modal
    // window and the windows that belong to it. So the browser takes input,
    // stays above the dialog, and closes when the dialog ends.
    QPointer<QFileDialog> dialog = new QFileDialog(owner, QString());
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    QString start = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (start.isEmpty() || !QDir(start).exists())
        start = QDir::homePath();
    dialog->setDirectory(start);
    dialog->setWindowIcon(ApplicationIcon());
    dialog->setWindowModality(Qt::NonModal);
    BrowserCloser closer(owner, dialog);
    QEventLoop loop;
    QObject::connect(dialog, &QDialog::finished, &loop, &QEventLoop::quit);
    QObject::connect(dialog, &QObject::destroyed, &loop, &QEventLoop::quit);
    PlaceBeside(*dialog, owner);
    dialog->show();
    loop.exec(QEventLoop::DialogExec);
    if (!dialog)
        return std::nullopt;  // went with its owner
    std::optional<std::string> chosen;
    if (dialog->result() == QDialog::Accepted && !dialog->selectedFiles().isEmpty())
        chosen = QDir::toNativeSeparators(dialog->selectedFiles().first()).toLocal8Bit().toStdString();
    delete dialog.data();
    return chosen;
}

std::optional<std::string> QtPrompter::ChooseOpenFile(const std::string& filter)
{
    QFileDialog dialog(CurrentOwnerWindow(), QStringLiteral("Open"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters(NameFiltersFrom(filter));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().first().toLocal8Bit().toStdString();
}

QStringList NameFiltersFrom(const std::string& filter)
{
    const QStringList parts = QString::fromLocal8Bit(filter).split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString& description = parts[i];
        const QString& patterns = parts[i + 1];
        if (description.isEmpty() && patterns.isEmpty())
            break;
        QString patternList = patterns;
        patternList.replace(QLatin1Char(';'), QLatin1Char(' '));
        // Qt reads the patterns from the last parentheses of the name.
        if (description.endsWith(QLatin1Char(')')) && description.contains(QLatin1Char('(')))
            filters << description;
        else
            filters << description + QStringLiteral(" (") + patternList + QLatin1Char(')');
    }
    return filters;
}

}  // namespace vantrel::ui
