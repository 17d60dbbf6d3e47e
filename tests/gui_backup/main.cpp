// Runs the tests on Qt's offscreen platform with a private configuration
// folder, so no display and no user settings are involved.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {
// The offscreen platform says this for every top-level window it sizes; it is noise here.
void QuietOffscreenWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.contains(QLatin1String("does not support propagateSizeHints")))
        return;
    std::fprintf(stderr, "%s\n", qFormatLogMessage(type, context, message).toLocal8Bit().constData());
}
}  // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    char folder[] = "/tmp/vantrel-gui-backup-XXXXXX";
    if (!::mkdtemp(folder))
        return 2;
    ::setenv("XDG_CONFIG_HOME", folder, 1);
    qInstallMessageHandler(QuietOffscreenWarnings);
    int result = 0;
    {
        QApplication application(argc, argv);
        testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return result;
}
