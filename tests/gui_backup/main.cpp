// Runs the tests on Qt's offscreen platform with a private configuration
// folder, so no display and no user settings are involved.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    char folder[] = "/tmp/vantrel-gui-backup-XXXXXX";
    if (!::mkdtemp(folder))
        return 2;
    ::setenv("XDG_CONFIG_HOME", folder, 1);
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
