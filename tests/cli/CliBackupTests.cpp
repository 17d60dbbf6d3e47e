// vantrel backup, restore and show.
#include "cli/CliHarness.h"

#include "backup/BackupFile.h"
#include "link/PipeTransport.h"
#include "maa/MaaSession.h"
#include "params/InformationQueries.h"
#include "store/ParameterStore.h"

using vantrel::backup::BackupStatus;
using vantrel::backup::BackupRecord;
using vantrel::backup::RecordFromStore;
using vantrel::backup::SaveBackupFileSafely;
using vantrel::emulator::DemoPrinterConfig;
using vantrel::emulator::EmulatorConfig;
using vantrel::emulator::PrinterEmulator;
using vantrel::link::Bytes;

namespace {
using nlohmann::json;

// A record with length copies of value as its block and one system line, for restores whose block
// length differs from the printer's.
BackupRecord RecordWithBlock(std::size_t length, uint8_t value)
{
    BackupRecord record;
    record.parameterBlock.assign(length, value);
    record.systemLines = {"system"};
    return record;
}
}  // namespace

TEST_F(CliTest, BackupWritesTheBytesTheWindowProgramsSaveWrites)
{
    EmulatorConfig config = DemoPrinterConfig();
    // A network line holding bytes 0xA0 and 0xFF checks that non-ASCII bytes reach the file
    // unchanged.
    config.reports[1].push_back("byte \xA0\xFF kept");
    harness.AddPrinter(config);

    // The window program: start-up read, then "Save to File".
    WindowProgramRead window = ReadAsTheWindowProgram(config);
    ASSERT_EQ(SaveBackupFileSafely(Path("window.bk"), RecordFromStore(window.store)).status, BackupStatus::Ok);

    // The command adds .bk to a name that lacks it and prints the path it saved.
    CliRun run = Vantrel({"backup", Path("office")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Saved " + Path("office.bk") + "\n");
    EXPECT_EQ(ReadBytes(Path("office.bk")), ReadBytes(Path("window.bk")));
    // A name that already ends in .bk is taken as it is.
    ASSERT_EQ(Vantrel({"backup", Path("named.bk")}).status, 0);
    EXPECT_EQ(ReadBytes(Path("named.bk")), ReadBytes(Path("window.bk")));

    // A missing folder makes the save fail with exit status 2 and a message on standard error.
    CliRun unwritable = Vantrel({"backup", Path("no-such-folder/x")});
    EXPECT_EQ(unwritable.status, 2);
    EXPECT_NE(unwritable.err.find("could not be written"), std::string::npos) << unwritable.err;
}

TEST_F(CliTest, BackupThenRestoreGivesThePrinterItsBlockBack)
{
    EmulatorConfig config = DemoPrinterConfig();
    PrinterEmulator& printer = harness.AddPrinter(config);
    ASSERT_EQ(Vantrel({"backup", Path("before")}).status, 0);

    // The printer's block changes (a firmware update), its length stays.
    EmulatorConfig changed = config;
    // Every block byte becomes 0x77 while the length stays the same, so the restore must write the
    // saved block over it.
    std::fill(changed.block.begin(), changed.block.end(), uint8_t{0x77});
    printer.SetConfig(changed);

    CliRun dry = Vantrel({"restore", Path("before.bk"), "--dry-run"});
    ASSERT_EQ(dry.status, 0) << dry.err;
    // The dry run exits 0 without sending the write command to the printer.
    EXPECT_FALSE(Sent(printer, "GhostWrite("));

    CliRun run = Vantrel({"restore", Path("before.bk")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(printer.ReceivedBlock(), config.block);
    // 200 is the length of the demo printer's block.
    EXPECT_EQ(run.out, "Sent 200 bytes from " + Path("before.bk") + " to the printer\n");
}

TEST_F(CliTest, ADamagedBackupSendsNothingToThePrinter)
{
    PrinterEmulator& printer = harness.AddPrinter(DemoPrinterConfig());
    ASSERT_EQ(Vantrel({"backup", Path("good")}).status, 0);
    printer.ClearLog();
    Bytes good = ReadBytes(Path("good.bk"));
    // Half of a good backup stands for a damaged file. The 261-byte block is written by the
    // library itself, so that file is whole but holds a block too long to restore.
    WriteBytes(Path("cut.bk"), Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2)));
    ASSERT_EQ(SaveBackupFileSafely(Path("long.bk"), RecordWithBlock(261, 1)).status, BackupStatus::Ok);

    const struct {
        std::string file;
        const char* message;
    } cases[] = {
        {Path("cut.bk"), "vantrel: Serialize error: "},
        {Path("long.bk"), "vantrel: Serialize error: "},
        {Path("missing.bk"), "vantrel: file open fail: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        for (const char* option : {"--force", "--dry-run"}) {
            // Neither option gets past a file that cannot be read or restored: both exit 2, and
            // the message starts with the given prefix (rfind at position 0 is a starts-with
            // test).
            CliRun run = Vantrel({"restore", c.file, option});
            EXPECT_EQ(run.status, 2);
            EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << run.err;
        }
        CliRun shown = Vantrel({"show", c.file});
        // show only parses the file, so the whole but overlong file prints and exits 0, while the
        // cut and missing files exit 2.
        EXPECT_EQ(shown.status, c.file == Path("long.bk") ? 0 : 2) << shown.err;
    }
    // No show or restore attempt sent a request to the printer after its log was cleared.
    EXPECT_EQ(printer.RequestCount(), 0);
}

TEST_F(CliTest, ABlockOfAnotherLengthNeedsForce)
{
    PrinterEmulator& printer = harness.AddPrinter(DemoPrinterConfig());
    ASSERT_EQ(SaveBackupFileSafely(Path("short.bk"), RecordWithBlock(120, 0x5A)).status, BackupStatus::Ok);

    // The dry run refuses what the restore refuses, the same way.
    for (const char* dryRun : {"", "--dry-run"}) {
        SCOPED_TRACE(dryRun);
        std::vector<std::string> arguments = {"restore", Path("short.bk")};
        if (*dryRun)
            arguments.push_back(dryRun);
        // The real restore and the dry run must refuse in the same way: status 2, both lengths in
        // the message, and nothing on standard output.
        CliRun refused = Vantrel(arguments);
        EXPECT_EQ(refused.status, 2);
        EXPECT_NE(refused.err.find("has 120 bytes, the printer's has 200"), std::string::npos) << refused.err;
        EXPECT_EQ(refused.out, "");
    }
    EXPECT_FALSE(Sent(printer, "GhostWrite("));
    // With --force both the dry run and the restore pass, even with the option placed before the
    // file name.
    CliRun dryForced = Vantrel({"restore", "--force", "--dry-run", Path("short.bk")});
    EXPECT_EQ(dryForced.status, 0) << dryForced.err;

    CliRun forced = Vantrel({"restore", "--force", Path("short.bk")});
    ASSERT_EQ(forced.status, 0) << forced.err;
    Bytes expected(120, 0x5A);
    expected.resize(200, 0);  // zero-filled up to the printer's length, as the page sends it
    EXPECT_EQ(printer.ReceivedBlock(), expected);
}

TEST_F(CliTest, ShowPrintsABackupWithoutAPrinter)
{
    BackupRecord record = RecordWithBlock(3, 0xC3);
    record.systemLines = {"Serial \xE9", ""};
    record.errorLogLines = {"E-021"};
    ASSERT_EQ(SaveBackupFileSafely(Path("file.bk"), record).status, BackupStatus::Ok);

    CliRun run = Vantrel({"show", Path("file.bk"), "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The byte 0xE9 appears in the JSON as U+00E9, the empty line is kept, and the block is given
    // as its length and lower-case hex.
    const json expected = json::parse(R"({
        "reports": {"system": ["Serial \u00e9", ""], "network": [], "supplies": [], "error_log": ["E-021"]},
        "block_length": 3, "block_hex": "c3c3c3"})");
    EXPECT_EQ(json::parse(run.out), expected);

    CliRun text = Vantrel({"show", Path("file.bk")});
    ASSERT_EQ(text.status, 0);
    // The text form prints each report under its heading, one line per entry with a blank line
    // after each report, then the block length and its hex.
    EXPECT_EQ(text.out,
              "[System Config]\nSerial \xE9\n\n\n[Network Config]\n\n[Supplies Informaiton]\n\n[Error Log]\nE-021\n\n"
              "Block: 3 bytes\nc3c3c3\n");
}
