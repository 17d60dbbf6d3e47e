// Damaged and hostile backup files through the Backup and Restore page, and
// saves that cannot succeed through the Add to File dialog.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <cstring>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "pages/AddToFileDialog.h"
#include "pages/BackupPageHarness.h"
#include "support/GuiTestSupport.h"

using vantrel::backup::BackupRecord;
using vantrel::backup::LoadBackupFile;
using vantrel::backup::RecordFromStore;
using vantrel::backup::StoreRecordBytes;
using vantrel::link::Bytes;
using vantrel::pages::AddToFileDialog;
using vantrel::store::ParameterStore;
using vantrel::ui::ControlAs;

namespace {
// Lays out v low byte first: 0x01020304 becomes 04 03 02 01.
Bytes Le32(uint32_t v)
{
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

// Concatenates the parts in order, for building file contents by hand.
Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// A record with a "\r\n" line, a 300-character line and an empty line, used for the cut-file
// cases.
BackupRecord Typical()
{
    BackupRecord record;
    record.parameterBlock = {1, 2, 3, 4};
    record.systemLines = {"sys one", "\r\n", std::string(300, 'L')};
    record.networkConfigLines = {"net"};
    record.suppliesLines = {""};
    record.errorLogLines = {"err a", "err b"};
    return record;
}

// The page after a restore attempt, compared with how it stood before.
struct Snapshot {
    // Captures the block bytes, the block length, the store's reports, the tab texts and whether
    // Send is enabled. A failed restore must leave every one of these equal.
    explicit Snapshot(BackupPageRig& t)
        : block(t.store.parameterBlock), length(t.store.parameterBlockLength), reports(t.StoreReports()), texts(t.PageTexts()),
          send(t.SendEnabled())
    {
    }
    bool operator==(const Snapshot&) const = default;
    // 260 bytes, the capacity the block-size cases below test up to.
    std::array<uint8_t, 260> block;
    uint32_t length;
    Reports reports;
    std::array<std::string, 4> texts;
    bool send;
};

// A tmpfs of the given size; skipped where the test may not mount.
class SmallFilesystem {
public:
    explicit SmallFilesystem(const std::string& options)
    {
        // Mounting needs privileges the test may lack; the failure is recorded rather than fatal
        // so the test can skip.
        ok_ = ::mount("tmpfs", folder_.Path().c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~SmallFilesystem()
    {
        if (ok_)
            ::umount2(folder_.Path().c_str(), MNT_DETACH);
    }
    bool Mounted() const { return ok_; }
    bool MakeReadOnly()
    {
        // Remounts the same tmpfs read-only after the old backup has been written into it.
        return ::mount("tmpfs", folder_.Path().c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }
    std::string operator/(const std::string& name) const { return folder_ / name; }

private:
    TempFolder folder_;
    bool ok_ = false;
};
}  // namespace

TEST(HostileBackupFiles, AreRejectedWholeOrLoadedExactly)
{
    const Bytes good = StoreRecordBytes(Typical());
    BackupRecord atCapacity;
    atCapacity.parameterBlock.assign(260, 0xAB);
    BackupRecord overCapacity;
    overCapacity.parameterBlock.assign(261, 0xAB);
    BackupRecord prefixes;
    prefixes.systemLines = {std::string(254, 'a'), std::string(255, 'b'), std::string(65533, 'c'),
                            std::string(65534, 'd'), std::string(70000, 'e')};

    struct Case {
        std::string name;
        Bytes bytes;
        const char* message;  // null: loads and is applied
    };
    std::vector<Case> cases = {
        {"zero length", {}, "Serialize error"},
        {"negative counts", Join({Le32(0xFFFFFFFF), Le32(0x80000000), Le32(0xFFFFFFFE), Le32(0), Le32(0xFFFFFFFF)}),
         nullptr},
        {"huge block count", Join({Le32(0x7FFFFFF0), {1, 2, 3}}), "Serialize error"},
        {"huge line count", Join({Le32(0), Le32(0x7FFFFFFF), {1, 'a'}}), "Serialize error"},
        {"string announcing 4 GiB", Join({Le32(0), Le32(1), {0xFF, 0xFF, 0xFF}, Le32(0xFFFFFFFF), {'h', 'i'}}),
         "Serialize error"},
        {"every prefix form", StoreRecordBytes(prefixes), nullptr},
        {"block of 260 bytes", StoreRecordBytes(atCapacity), nullptr},
        {"block of 261 bytes", StoreRecordBytes(overCapacity), "Serialize error"},
        {"trailing bytes", Join({good, {0xDE, 0xAD}}), nullptr},
    };
    // Every strict prefix of a valid file, from one byte up to one short of the whole, must be
    // rejected; the empty prefix is the "zero length" case.
    for (std::size_t cut = 1; cut < good.size(); ++cut)
        cases.push_back({"cut at byte " + std::to_string(cut), Bytes(good.begin(), good.begin() + long(cut)),
                         "Serialize error"});

    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(folder / "file.bk", c.bytes);
        BackupPageRig t;
        t.store.systemData = {"printer line"};
        t.store.parameterBlock.fill(0x11);
        t.store.parameterBlockLength = 6;
        t.Show();
        Snapshot before(t);

        t.Restore(folder / "file.bk");

        if (c.message) {
            EXPECT_EQ(t.prompter.messages, std::vector<std::string>{c.message});
            EXPECT_TRUE(Snapshot(t) == before);
        } else {
            EXPECT_TRUE(t.prompter.messages.empty());
            BackupRecord expected;
            // The expected result is whatever the program's own loader reads from the same file.
            LoadBackupFile(folder / "file.bk", expected);
            EXPECT_EQ(t.store.systemData, expected.systemLines);
            EXPECT_EQ(t.store.parameterBlockLength, 6u);  // the length read from the printer stays
            // Only the restored bytes are compared, since the rest of the store's block is not
            // part of the record.
            EXPECT_TRUE(std::equal(expected.parameterBlock.begin(), expected.parameterBlock.end(), t.store.parameterBlock.begin()));
            EXPECT_TRUE(t.SendEnabled());
        }
    }
}

TEST(HostileBackupFiles, ThingsThatAreNotReadableFilesSayFileOpenFail)
{
    TempFolder folder;
    std::filesystem::create_directory(folder.Path() / "folder.bk");
    // A FIFO has no writer here, so opening it for reading would wait forever.
    ASSERT_EQ(::mkfifo((folder / "pipe.bk").c_str(), 0600), 0);
    struct Case {
        std::string path;
        const char* message;
    };
    const Case cases[] = {
        {folder / "missing.bk", "file open fail"},
        {folder / "folder.bk", "file open fail"},
        {folder / "pipe.bk", "file open fail"},  // would block the program if opened
        {"/proc/self/mem", "Serialize error"},   // opens, but every read fails
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        BackupPageRig t;
        t.store.errorLogData = {"kept"};
        t.Show();
        Snapshot before(t);
        t.Restore(c.path);
        EXPECT_EQ(t.prompter.messages, std::vector<std::string>{c.message});
        EXPECT_TRUE(Snapshot(t) == before);
    }
}

TEST(HostileSaveTargets, FailedSavesKeepTheOldBackupAndTheDialogOpen)
{
    ParameterStore store;
    store.parameterBlockLength = 200;
    // 2000 strings of 40 characters make at least 80,000 bytes, more than the 64 KiB filesystem
    // holds.
    store.systemData.assign(2000, std::string(40, 'x'));  // about 90 KB: more than the small disk holds
    const Bytes old = {'o', 'l', 'd', ' ', 'b', 'a', 'c', 'k', 'u', 'p'};

    SmallFilesystem full("size=64k");
    SmallFilesystem readOnly("size=64k");
    if (!full.Mounted() || !readOnly.Mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    WriteBytes(full / "existing.bk", old);
    WriteBytes(readOnly / "existing.bk", old);
    ASSERT_TRUE(readOnly.MakeReadOnly());

    TempFolder folder;
    WriteBytes(folder / "real.bk", old);
    std::filesystem::create_symlink(folder / "nowhere.bk", folder / "dangling.bk");
    std::filesystem::create_directory(folder.Path() / "folder.bk");
    ASSERT_EQ(::mkfifo((folder / "pipe.bk").c_str(), 0600), 0);
    // Creating a device node needs privileges; without them the device case is skipped.
    bool haveDevice = ::mknod((folder / "device.bk").c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0;  // like /dev/full

    struct Case {
        const char* name;
        std::string typed;   // ".bk" is appended
        std::string keeps;   // a file that must stay byte for byte
    };
    const Case cases[] = {
        {"full disk", full / "existing", full / "existing.bk"},
        {"read-only folder", readOnly / "existing", readOnly / "existing.bk"},
        {"link that points nowhere", folder / "dangling", folder / "real.bk"},
        {"a folder of that name", folder / "folder", folder / "real.bk"},
        {"a device", folder / "device", folder / "real.bk"},
        {"a pipe", folder / "pipe", folder / "real.bk"},
        {"folder that does not exist", folder / "no/such/place", folder / "real.bk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.name) == "a device" && !haveDevice)
            continue;
        FakePrompter prompter;
        // Where the dialog asks whether to overwrite an existing file, the answer is yes, so the
        // save is actually attempted.
        prompter.yesNoAnswers = {true};  // overwrite, where asked
        AddToFileDialog dialog(store, prompter);
        dialog.show();
        auto* edit = ControlAs<QLineEdit>(dialog, AddToFileDialog::FileNameId);
        edit->setText(QString::fromStdString(c.typed));
        Bytes before = ReadBytes(c.keeps);
        ControlAs<QPushButton>(dialog, AddToFileDialog::OkId)->click();

        // Each failed save reports exactly one message, and the dialog stays open and is not
        // accepted.
        EXPECT_EQ(prompter.messages.size(), 1u);
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        // Whatever failed, the existing backup is left byte for byte.
        EXPECT_EQ(ReadBytes(c.keeps), before);
    }
    // Nothing half-written is left next to the old backups.
    for (const std::string& dir : {full / "", readOnly / "", folder / ""}) {
        for (auto& entry : std::filesystem::directory_iterator(dir))
            EXPECT_EQ(entry.path().filename().string().rfind(".", 0), std::string::npos) << entry.path();
    }
}

TEST(HostileSaveTargets, ALinkToAnOldBackupIsFollowedAndTheLinkKept)
{
    TempFolder folder;
    WriteBytes(folder / "real.bk", {'o', 'l', 'd'});
    std::filesystem::create_symlink(folder / "real.bk", folder / "link.bk");
    ParameterStore store;
    store.systemData = {"new"};
    FakePrompter prompter;
    // The yes answers the overwrite question for the existing file behind the link.
    prompter.yesNoAnswers = {true};
    AddToFileDialog dialog(store, prompter);
    dialog.show();
    ControlAs<QLineEdit>(dialog, AddToFileDialog::FileNameId)->setText(QString::fromStdString(folder / "link"));
    ControlAs<QPushButton>(dialog, AddToFileDialog::OkId)->click();
    EXPECT_TRUE(prompter.messages.empty());
    // The new record is written through the link into real.bk, and link.bk is still a link rather
    // than a file that replaced it.
    EXPECT_TRUE(std::filesystem::is_symlink(folder.Path() / "link.bk"));
    EXPECT_EQ(ReadBytes(folder / "real.bk"), StoreRecordBytes(RecordFromStore(store)));
}
