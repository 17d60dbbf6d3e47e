#include "ui/QtPrompter.h"

#include <QApplication>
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
    QString folder = QFileDialog::getExistingDirectory(QApplication::activeWindow(), Title());
    if (folder.isEmpty())
        return std::nullopt;
    return QDir::toNativeSeparators(folder).toLocal8Bit().toStdString();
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
