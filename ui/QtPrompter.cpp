#include "ui/QtPrompter.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QStandardPaths>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include "res/AppIcon.h"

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

void QtPrompter::ShowMessage(const std::string& text)
{
    // A plain OK box gets the exclamation icon, as the application's boxes always have.
    QMessageBox box(QMessageBox::Warning, Title(), QString::fromLocal8Bit(text), QMessageBox::Ok,
                    QApplication::activeWindow());
    box.setWindowIcon(ApplicationIcon());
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

std::optional<std::string> QtPrompter::ChooseFolder()
{
    // The folder browser has no owner and no title text and starts at the
    // desktop. It is not modal: the window that asked stays usable meanwhile,
    // and this call returns when the browser closes.
    QFileDialog dialog(nullptr, QString());
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    QString start = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (start.isEmpty() || !QDir(start).exists())
        start = QDir::homePath();
    dialog.setDirectory(start);
    dialog.setWindowIcon(ApplicationIcon());
    dialog.setWindowModality(Qt::NonModal);
    QEventLoop loop;
    QObject::connect(&dialog, &QDialog::finished, &loop, &QEventLoop::quit);
    dialog.show();
    loop.exec();
    if (dialog.result() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return QDir::toNativeSeparators(dialog.selectedFiles().first()).toLocal8Bit().toStdString();
}

std::optional<std::string> QtPrompter::ChooseOpenFile(const std::string& filter)
{
    QFileDialog dialog(QApplication::activeWindow(), QStringLiteral("Open"));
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
