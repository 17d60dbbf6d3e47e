// What the real prompter derives: the boxes' title and the open dialog's filters.
#include <gtest/gtest.h>

#include "ui/QtPrompter.h"

TEST(QtPrompter, TitleIsTheExecutableNameWithoutExtension)
{
    EXPECT_EQ(ApplicationTitle(), "ui_tests");
}

TEST(QtPrompter, FilterPairsBecomeNameFilters)
{
    struct {
        const char* filter;
        QStringList expected;
    } const cases[] = {
        {"Backup files(*.bk)|*.bk||", {"Backup files(*.bk)"}},
        {"Text|*.txt;*.log|All files|*.*||", {"Text (*.txt *.log)", "All files (*.*)"}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NameFiltersFrom(c.filter), c.expected) << c.filter;
}
