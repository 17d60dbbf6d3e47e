#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QPointer>
#include <QTimer>
#include <filesystem>
#include <vector>
#include <QLineEdit>
#include <QPushButton>
#include <csignal>
#include <sys/resource.h>

#include "pages/AddToFileDialog.h"
#include "support/GuiTestSupport.h"
#include "store/ParameterStore.h"
#include "ui/DialogBuilder.h"
#include "support/FakePrompter.h"
#include "support/WhenReady.h"
#include "ui/QtPrompter.h"

using vantrel::link::Bytes;
using vantrel::pages::AddToFileDialog;
using vantrel::store::ParameterStore;
using vantrel::ui::ControlAs;
using vantrel::ui::QtPrompter;
using vantrel::ui::VisibleText;

namespace {
// Block 01 02 03, one system line "abc", other reports empty.
ParameterStore SmallStore()
{
    ParameterStore store;
    store.parameterBlock[0] = 1;
    store.parameterBlock[1] = 2;
    store.parameterBlock[2] = 3;
    store.parameterBlock[3] = 0xEE;  // beyond ParameterBlockLength: not saved
    store.parameterBlockLength = 3;
    store.systemData = {"abc"};
    return store;
}

const Bytes SmallStoreFile = {0x03, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x01, 0x00, 0x00, 0x00, 0x03, 0x61, 0x62,
                                   0x63, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

struct Dialog {
    explicit Dialog(const ParameterStore& store) : dialog(store, prompter)
    {
        edit = ControlAs<QLineEdit>(dialog, AddToFileDialog::FileNameId);
        ok = ControlAs<QPushButton>(dialog, AddToFileDialog::OkId);
    }
    // Typed over whatever was there: the text always changes, also to an empty one.
    void Type(const std::string& name)
    {
        edit->setText(QStringLiteral("/"));  // ends in a slash: enables nothing
        edit->setText(QString::fromStdString(name));
    }

    FakePrompter prompter;
    AddToFileDialog dialog;
    QLineEdit* edit;
    QPushButton* ok;
};
}  // namespace

TEST(AddToFileDlg, TemplateGivesCaptionControlsAndInitialStates)
{
    ParameterStore store;
    Dialog d(store);
    EXPECT_EQ(d.dialog.windowTitle(), "Add to File");
    ASSERT_NE(d.edit, nullptr);
    ASSERT_NE(d.ok, nullptr);
    EXPECT_FALSE(d.ok->isEnabled());
    EXPECT_TRUE(d.ok->isDefault());
    EXPECT_EQ(VisibleText(ControlAs<QPushButton>(d.dialog, 2152)->text()), "Browse");
    EXPECT_EQ(ControlAs<QPushButton>(d.dialog, 2)->text(), "Cancel");
}

TEST(AddToFileDlg, BrowseGivesAFolderEndingInOneSlashThatDoesNotEnableOk)
{
    const struct {
        const char* chosen;
        const char* shown;
    } cases[] = {{"/home/user/backups", "/home/user/backups/"}, {"/", "/"}, {"/tmp/already/", "/tmp/already/"}};
    ParameterStore store;
    for (const auto& c : cases) {
        Dialog d(store);
        ASSERT_TRUE(ShowActive(d.dialog));
        d.prompter.folderAnswers.push_back(std::string(c.chosen));
        d.dialog.OnBrowse();
        EXPECT_EQ(d.edit->text().toStdString(), c.shown);
        EXPECT_EQ(d.dialog.FileName, c.shown);
        EXPECT_EQ(QApplication::focusWidget(), d.edit);
        EXPECT_FALSE(d.ok->isEnabled()) << c.chosen;
    }

    // Cancelled: the typed text stays as it was.
    Dialog d(store);
    d.Type("/srv/");
    d.dialog.OnBrowse();
    EXPECT_EQ(d.edit->text(), "/srv/");
    EXPECT_FALSE(d.ok->isEnabled());
    // The browser is asked for on behalf of the dialog, which it must not disable.
    EXPECT_EQ(d.prompter.folderOwners, std::vector<QWidget*>{&d.dialog});
}

// The real browser (QtPrompter, the Qt-drawn dialog): it belongs to "Add to
// File", is not modal, and closes when "Add to File" ends while it is open,
// so that the dialog's modal loop and the program can end. (Input through the
// window system: browser_end_to_end.sh.)
TEST(AddToFileDlg, EndingTheDialogClosesTheOpenBrowser)
{
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    for (bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "Cancel" : "OK");
        ParameterStore store;
        QtPrompter prompter;
        AddToFileDialog dialog(store, prompter);
        TempFolder folder;
        QPointer<QFileDialog> browser;
        bool dialogUsable = false;
        QTimer::singleShot(0, &dialog, [&] { ControlAs<QPushButton>(dialog, AddToFileDialog::BrowseId)->click(); });
        const auto browserShown = [&] {
            for (QWidget* window : QApplication::topLevelWidgets())
                if (auto* found = qobject_cast<QFileDialog*>(window); found && found->isVisible())
                    browser = found;
            return !browser.isNull();
        };
        WhenReady(&dialog, browserShown, [&] {
            EXPECT_EQ(browser->parentWidget(), &dialog);
            EXPECT_EQ(browser->windowModality(), Qt::NonModal);
            // The dialog is not disabled: typing reaches its field.
            auto* edit = ControlAs<QLineEdit>(dialog, AddToFileDialog::FileNameId);
            edit->setText(QString::fromStdString(folder / "typed"));
            dialogUsable = dialog.isEnabled() && dialog.FileName == folder / "typed";
            if (cancel)
                ControlAs<QPushButton>(dialog, AddToFileDialog::CancelId)->click();
            else
                ControlAs<QPushButton>(dialog, AddToFileDialog::OkId)->click();
        }, [&] { dialog.reject(); });
        const int result = dialog.exec();
        EXPECT_EQ(result, cancel ? QDialog::Rejected : QDialog::Accepted);
        EXPECT_TRUE(dialogUsable);
        EXPECT_TRUE(!browser || !browser->isVisible()) << "the browser stayed open";
        EXPECT_EQ(std::filesystem::exists(folder / "typed.bk"), !cancel);
    }
}

TEST(AddToFileDlg, OkIsEnabledByANameNotEndingInASlashAndStaysEnabled)
{
    ParameterStore store;
    Dialog d(store);
    d.Type("/tmp/");
    EXPECT_FALSE(d.ok->isEnabled());
    d.Type("");  // an empty name counts as not ending in a slash
    EXPECT_TRUE(d.ok->isEnabled());
    d.Type("/tmp/x/");
    EXPECT_TRUE(d.ok->isEnabled());
    EXPECT_EQ(d.dialog.FileName, "/tmp/x/");
}

TEST(AddToFileDlg, SaveAlwaysAppendsTheSuffixAndWritesTheRecordBytes)
{
    const struct {
        const char* typed;
        const char* written;
    } cases[] = {{"out", "out.bk"}, {"again.bk", "again.bk.bk"}, {"", ".bk"}, {"sub/name", "sub/name.bk"}};
    const ParameterStore store = SmallStore();
    for (const auto& c : cases) {
        TempFolder folder;
        std::filesystem::create_directory(folder.Path() / "sub");
        CurrentDirectory inside(folder.Path());  // relative names resolve here
        Dialog d(store);
        d.dialog.show();
        d.Type(c.typed);
        ASSERT_TRUE(d.ok->isEnabled()) << c.typed;
        d.ok->click();
        EXPECT_EQ(ReadBytes(folder / c.written), SmallStoreFile) << c.typed;
        EXPECT_EQ(d.dialog.result(), QDialog::Accepted) << c.typed;
        EXPECT_FALSE(d.dialog.isVisible()) << c.typed;
        EXPECT_TRUE(d.prompter.questions.empty());
        EXPECT_TRUE(d.prompter.messages.empty());
    }
}

TEST(AddToFileDlg, DecliningTheOverwriteKeepsTheFileAndAsksAgainNextTime)
{
    TempFolder folder;
    const Bytes old = {'o', 'l', 'd'};
    WriteBytes(folder / "b.bk", old);
    const ParameterStore store = SmallStore();
    Dialog d(store);
    d.dialog.show();
    d.Type(folder / "b");

    d.prompter.yesNoAnswers = {false, false, true};
    d.ok->click();
    d.ok->click();
    EXPECT_EQ(ReadBytes(folder / "b.bk"), old);
    EXPECT_TRUE(d.dialog.isVisible());
    d.ok->click();
    EXPECT_EQ(ReadBytes(folder / "b.bk"), SmallStoreFile);
    EXPECT_FALSE(d.dialog.isVisible());

    ASSERT_EQ(d.prompter.questions.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(d.prompter.questions[i], "The output file already exists. Click OK to overwrite.");
        EXPECT_EQ(d.prompter.questionCaptions[i], "Vantrel_Tool");
    }
}

namespace {
// Writes beyond `bytes` fail with EFBIG, for root too; the signal that would
// kill the process is ignored while the limit holds.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = previous_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};
}  // namespace

TEST(AddToFileDlg, AFailedSaveKeepsTheOldFileAndTheDialogOpen)
{
    TempFolder folder;
    const Bytes old = {'k', 'e', 'e', 'p'};
    WriteBytes(folder / "full.bk", old);
    ParameterStore store = SmallStore();
    store.systemData.assign(10, std::string(100, 's'));  // far beyond the limit below

    {
        // The disk refuses the bytes (a file-size limit standing in for a full disk).
        Dialog d(store);
        d.dialog.show();
        d.Type(folder / "full");
        d.prompter.yesNoAnswers = {true};
        {
            FileSizeLimit limit(100);
            d.ok->click();
        }
        EXPECT_EQ(ReadBytes(folder / "full.bk"), old);
        EXPECT_TRUE(d.dialog.isVisible());
        EXPECT_NE(d.dialog.result(), QDialog::Accepted);
        ASSERT_EQ(d.prompter.messages.size(), 1u);
        EXPECT_NE(d.prompter.messages[0].find(folder / "full.bk"), std::string::npos) << d.prompter.messages[0];
    }
    {
        // The folder does not exist.
        Dialog d(store);
        d.dialog.show();
        d.Type(folder / "missing/name");
        d.ok->click();
        EXPECT_TRUE(d.dialog.isVisible());
        EXPECT_EQ(d.prompter.messages.size(), 1u);
        EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
    }
    // Nothing but the old file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1);
}
