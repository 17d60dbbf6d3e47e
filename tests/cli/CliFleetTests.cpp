// vantrel diff, restore --dry-run, and --all for info, backup and diff, with
// several emulated printers on one bus.
#include <chrono>

#include "cli/CliHarness.h"

#include "backup/BackupFile.h"
#include "cli/BackupNames.h"

using vantrel::backup::BackupStatus;
using vantrel::backup::BackupRecord;
using vantrel::backup::LoadBackupFile;
using vantrel::backup::SaveBackupFileSafely;
using vantrel::backup::StoreRecordBytes;
using vantrel::cli::BackupNames;
using vantrel::emulator::DemoPrinterConfig;
using vantrel::emulator::EmulatorConfig;
using vantrel::emulator::EmulatorFaults;
using vantrel::emulator::PrinterEmulator;
using vantrel::link::Bytes;

namespace {
using nlohmann::json;

// The demo printer after a firmware update: three bytes of its block and one
// line of its system report differ.
EmulatorConfig Updated(EmulatorConfig config)
{
    // Offsets 10, 11 and 100 are 0x000a, 0x000b and 0x0064 in the expected text; bytes 10 and 11
    // touch, so they come out as one two-byte range, and byte 100 stands alone as a one-byte
    // range.
    config.block[10] = 0x00;
    config.block[11] = 0x00;
    config.block[100] = 0x00;
    // Index 2 of the first report is its third line, which the expected text shows as hunk "@@ -3
    // +3 @@" under "[System Config]": hunk numbers count from one.
    config.reports[0][2] = "Firmware Version     : 2.42.00 (2026-11-02)";
    return config;
}

// The text diff from DemoPrinterConfig() (the "-" side) to Updated() of it (the "+" side); tests
// that run the other way round, such as the dry run, spell out their own text.
constexpr const char* UpdateDifference =
    "Block: 200 bytes, 2 ranges differ\n"
    "@ 0x000a..0x000b (2 bytes)\n"
    "-0x000a: 7d a2\n"
    "+0x000a: 00 00\n"
    "@ 0x0064 (1 byte)\n"
    "-0x0064: 7f\n"
    "+0x0064: 00\n"
    "[System Config]\n"
    "@@ -3 +3 @@\n"
    "-Firmware Version     : 2.41.07 (2026-09-14)\n"
    "+Firmware Version     : 2.42.00 (2026-11-02)\n";
}  // namespace

TEST_F(CliTest, DiffOfTwoBackupsShowsExactlyWhatDiffers)
{
    const EmulatorConfig config = DemoPrinterConfig();
    PrinterEmulator& printer = harness.AddPrinter(config);
    // The command writes "before.bk" for the name "before", as the later diff arguments show.
    ASSERT_EQ(Vantrel({"backup", Path("before")}).status, 0);
    printer.SetConfig(Updated(config));
    ASSERT_EQ(Vantrel({"backup", Path("after")}).status, 0);
    // Clearing the log here lets the last check show that diffing two files sent no request to the
    // printer.
    printer.ClearLog();

    // A diff with differences exits with status 1; the first file is named after "---", the second
    // after "+++".
    CliRun text = Vantrel({"diff", Path("before.bk"), Path("after.bk")});
    EXPECT_EQ(text.status, 1) << text.err;
    EXPECT_EQ(text.out, "--- " + Path("before.bk") + "\n+++ " + Path("after.bk") + "\n" + UpdateDifference);

    CliRun run = Vantrel({"diff", "--json", Path("before.bk"), Path("after.bk")});
    EXPECT_EQ(run.status, 1);
    json diff = json::parse(run.out);
    EXPECT_EQ(diff["equal"], false);
    // In JSON the offsets are decimal (10, 100 rather than 0x000a, 0x0064), and the bytes of each
    // side are one hex string with no spaces.
    EXPECT_EQ(diff["block"], json::parse(R"({"before_length": 200, "after_length": 200, "ranges": [
        {"offset": 10, "before_hex": "7da2", "after_hex": "0000"},
        {"offset": 100, "before_hex": "7f", "after_hex": "00"}]})"));
    EXPECT_EQ(diff["reports"]["system"], json::parse(R"j([{"kind": "changed",
        "before_line": 3, "removed": ["Firmware Version     : 2.41.07 (2026-09-14)"],
        "after_line": 3, "added": ["Firmware Version     : 2.42.00 (2026-11-02)"]}])j"));
    // Report sections with no change are still present, as empty arrays.
    for (const char* key : {"network", "supplies", "error_log"})
        EXPECT_EQ(diff["reports"][key], json::array()) << key;

    // Identical files exit with status 0 and print nothing at all, not even the "---"/"+++"
    // header.
    CliRun same = Vantrel({"diff", Path("after.bk"), Path("after.bk")});
    EXPECT_EQ(same.status, 0);
    EXPECT_EQ(same.out, "");
    EXPECT_EQ(json::parse(Vantrel({"diff", "--json", Path("after.bk"), Path("after.bk")}).out)["equal"], true);
    EXPECT_EQ(printer.RequestCount(), 0);  // two files need no printer
}

// Lines added at the start and the end and one removed between: the line
// numbers of each side, and an empty range naming the line before it.
TEST_F(CliTest, DiffNamesTheLinesOfEachSide)
{
    // Records built in memory, holding only system report lines, so the diff has no block ranges
    // and only the "[System Config]" section.
    BackupRecord before, after;
    before.systemLines = {"A", "B", "C", "D"};
    after.systemLines = {"N", "A", "B", "D", "E"};
    ASSERT_EQ(SaveBackupFileSafely(Path("before.bk"), before).status, BackupStatus::Ok);
    ASSERT_EQ(SaveBackupFileSafely(Path("after.bk"), after).status, BackupStatus::Ok);

    CliRun text = Vantrel({"diff", Path("before.bk"), Path("after.bk")});
    EXPECT_EQ(text.status, 1) << text.err;
    EXPECT_EQ(text.out, "--- " + Path("before.bk") + "\n+++ " + Path("after.bk") +
                            "\n[System Config]\n"
                            "@@ -0,0 +1 @@\n+N\n"
                            "@@ -3 +3,0 @@\n-C\n"
                            "@@ -4,0 +5 @@\n+E\n");

    CliRun run = Vantrel({"diff", "--json", Path("before.bk"), Path("after.bk")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(json::parse(run.out)["reports"]["system"], json::parse(R"([
        {"kind": "added", "before_line": 1, "removed": [], "after_line": 1, "added": ["N"]},
        {"kind": "removed", "before_line": 3, "removed": ["C"], "after_line": 4, "added": []},
        {"kind": "added", "before_line": 5, "removed": [], "after_line": 5, "added": ["E"]}])"));
}

TEST_F(CliTest, DiffOfABackupAgainstThePrinter)
{
    const EmulatorConfig config = DemoPrinterConfig();
    // Printers take bus paths in the order they are added, so OTHER-1 sits at usb:1-1:1.0 and the
    // demo printer at usb:1-2:1.0.
    harness.AddPrinter(PrinterWithSerial("OTHER-1"));
    PrinterEmulator& printer = harness.AddPrinter(config);
    ASSERT_EQ(Vantrel({"--printer", "usb:1-2:1.0", "backup", Path("before")}).status, 0);
    // A backup diffed straight after being taken matches its printer: status 0.
    EXPECT_EQ(Vantrel({"--printer", "usb:1-2:1.0", "diff", Path("before.bk")}).status, 0);

    printer.SetConfig(Updated(config));
    CliRun run = Vantrel({"--printer", "usb:1-2:1.0", "diff", Path("before.bk")});
    EXPECT_EQ(run.status, 1) << run.err;
    // Against a printer, the file is the "-" side and "+++ printer" names the bus path.
    EXPECT_EQ(run.out, "--- " + Path("before.bk") + "\n+++ printer usb:1-2:1.0\n" + UpdateDifference);
}

TEST_F(CliTest, DiffRefusesDamagedBackupsAsRestoreDoes)
{
    PrinterEmulator& printer = harness.AddPrinter(DemoPrinterConfig());
    ASSERT_EQ(Vantrel({"backup", Path("good")}).status, 0);
    printer.ClearLog();
    Bytes good = ReadBytes(Path("good.bk"));
    // Only the first 100 bytes of a good backup are kept, leaving a file cut short.
    WriteBytes(Path("cut.bk"), Bytes(good.begin(), good.begin() + 100));
    BackupRecord longBlock;
    // A 261-byte block, which restore --dry-run refuses with status 2 (checked below).
    longBlock.parameterBlock.assign(261, 1);
    ASSERT_EQ(SaveBackupFileSafely(Path("long.bk"), longBlock).status, BackupStatus::Ok);

    // For each damaged or missing file, every form of diff must fail exactly as restore --dry-run
    // does: same status, same message on stderr, nothing on stdout.
    for (const char* name : {"cut.bk", "long.bk", "missing.bk"}) {
        SCOPED_TRACE(name);
        CliRun restore = Vantrel({"restore", "--dry-run", Path(name)});
        for (const std::vector<std::string>& arguments :
             {std::vector<std::string>{"diff", Path(name)}, {"diff", Path(name), Path("good.bk")},
              {"diff", Path("good.bk"), Path(name)}, {"diff", "--all", Path(name)}}) {
            CliRun diff = Vantrel(arguments);
            EXPECT_EQ(diff.status, restore.status);
            EXPECT_EQ(diff.err, restore.err);
            EXPECT_EQ(diff.out, "");
        }
        EXPECT_EQ(restore.status, 2);
    }
    // No run in the loop reached the printer, restore --dry-run included, so the files are refused
    // before any request is sent.
    EXPECT_EQ(printer.RequestCount(), 0);
}

TEST_F(CliTest, DryRunChecksAndShowsTheChangeButSendsNoWriteFrame)
{
    // The printer is backed up as the demo config and then changed to the updated one, so the
    // backup holds the bytes that a restore would put back.
    const EmulatorConfig config = Updated(DemoPrinterConfig());
    PrinterEmulator& printer = harness.AddPrinter(DemoPrinterConfig());
    ASSERT_EQ(Vantrel({"backup", Path("old")}).status, 0);
    printer.SetConfig(config);
    printer.ClearLog();

    CliRun dry = Vantrel({"restore", "--dry-run", Path("old.bk")});
    ASSERT_EQ(dry.status, 0) << dry.err;
    // In a dry run the printer is the "-" side and the file the "+" side, the reverse of diff: it
    // shows what sending the file would change.
    EXPECT_EQ(dry.out, "Checks passed: " + Path("old.bk") +
                           " would send 200 bytes to the printer\n"
                           "--- printer\n+++ " + Path("old.bk") + "\n"
                           "Block: 200 bytes, 2 ranges differ\n"
                           "@ 0x000a..0x000b (2 bytes)\n-0x000a: 00 00\n+0x000a: 7d a2\n"
                           "@ 0x0064 (1 byte)\n-0x0064: 00\n+0x0064: 7f\n");
    // On the wire: the start-up read and nothing else.
    EXPECT_EQ(printer.OutTransfers(), ReadAsTheWindowProgram(config).wire);
    EXPECT_EQ(printer.ReceivedBlock(), Bytes());

    // The block-length rule holds for a dry run as for a restore.
    BackupRecord shorter;
    // Two bytes short of the printer's 200.
    shorter.parameterBlock.assign(config.block.begin(), config.block.begin() + 198);
    ASSERT_EQ(SaveBackupFileSafely(Path("short.bk"), shorter).status, BackupStatus::Ok);
    CliRun refused = Vantrel({"restore", "--dry-run", Path("short.bk")});
    EXPECT_EQ(refused.status, Vantrel({"restore", Path("short.bk")}).status);
    // Status 2 for both the dry run and the real restore.
    EXPECT_EQ(refused.status, 2);
    CliRun forced = Vantrel({"restore", "--dry-run", "--force", Path("short.bk")});
    ASSERT_EQ(forced.status, 0) << forced.err;
    // With --force the dry run goes ahead; offsets 198 and 199 (0x00c6..0x00c7), missing from the
    // file, show as 00 00 on the file's side.
    EXPECT_NE(forced.out.find("@ 0x00c6..0x00c7 (2 bytes)\n-0x00c6: a9 ce\n+0x00c6: 00 00\n"), std::string::npos)
        << forced.out;
    // Sent() matches by prefix, so no command beginning "GhostWrite(" reached the printer at all.
    EXPECT_FALSE(Sent(printer, "GhostWrite("));
}

TEST_F(CliTest, BackupAllWritesOneFilePerPrinterAsASingleBackupWould)
{
    harness.AddPrinter(PrinterWithSerial("VT-A/1"));
    EmulatorFaults busy;
    busy.busy = true;
    harness.AddPrinter(PrinterWithSerial("VT-BUSY")).SetFaults(busy);
    harness.AddPrinter(PrinterWithSerial("VT-A/1"));  // a second printer reporting the same serial number
    harness.AddPrinter(PrinterWithSerial("FALSE"));   // no serial number

    CliRun run = Vantrel({"backup", "--all", "--json", Path("bench")});
    // Status 3 for the busy printer outranks every other outcome, and the successful printers are
    // still saved.
    EXPECT_EQ(run.status, 3) << run.err;  // the worst: a printer that could not be opened
    // BENCH/ stands in the expected JSON for the output folder; it is replaced below. The first
    // VT-A/1 gets the plain name, the later one its path appended; '/' and ':' appear as %2F and
    // %3A, and the printer without a serial number is named "no-serial-" plus its path.
    const json expected = json::parse(R"j([
        {"path": "usb:1-1:1.0", "serial_number": "VT-A/1", "model": "Vantrel LX-4200", "outcome": "ok", "cause": null,
         "file": "BENCH/VT-A%2F1.bk"},
        {"path": "usb:1-2:1.0", "serial_number": null, "model": null, "outcome": "busy",
         "cause": "the printer at usb:1-2:1.0 could not be opened (busy, or no permission: vantrel list tells); text:  Printer not responding!; cause: the printer is held by another program (open on usb:1-2:1.0: LIBUSB_ERROR_BUSY, resource busy)"},
        {"path": "usb:1-3:1.0", "serial_number": "VT-A/1", "model": "Vantrel LX-4200", "outcome": "ok", "cause": null,
         "file": "BENCH/VT-A%2F1-usb%3A1-3%3A1.0.bk"},
        {"path": "usb:1-4:1.0", "serial_number": null, "model": "Vantrel LX-4200", "outcome": "ok", "cause": null,
         "file": "BENCH/no-serial-usb%3A1-4%3A1.0.bk"}])j");
    std::string withFolder = expected.dump();
    // Taking the quotes off a JSON-dumped path gives the folder as it appears inside the program's
    // JSON strings, with any backslash doubled.
    const std::string folder = json(Path("bench/")).dump();  // a JSON string: quoted, separators escaped
    for (std::size_t at; (at = withFolder.find("BENCH/")) != std::string::npos;)
        withFolder.replace(at, 6, folder.substr(1, folder.size() - 2));
    EXPECT_EQ(json::parse(run.out), json::parse(withFolder));
    EXPECT_NE(run.err.find("vantrel: usb:1-2:1.0: the printer at usb:1-2:1.0 could not be opened"), std::string::npos)
        << run.err;

    // Each file holds what a single backup of that printer holds.
    const struct {
        const char* path;
        const char* file;
    } files[] = {{"usb:1-1:1.0", "VT-A%2F1.bk"},
                 {"usb:1-3:1.0", "VT-A%2F1-usb%3A1-3%3A1.0.bk"},
                 {"usb:1-4:1.0", "no-serial-usb%3A1-4%3A1.0.bk"}};
    // Each file of the --all run must be byte for byte the file a --printer backup of that same
    // printer writes.
    for (const auto& f : files) {
        SCOPED_TRACE(f.path);
        ASSERT_EQ(Vantrel({"--printer", f.path, "backup", Path("single.bk")}).status, 0);
        EXPECT_EQ(ReadBytes(Path("bench/") + f.file), ReadBytes(Path("single.bk")));
    }
    // Three files for four printers: the busy printer left none behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Path("bench")), {}), 3);

    // The text form: one line per printer.
    harness.printers[1]->SetFaults({});
    CliRun text = Vantrel({"backup", "--all", Path("bench")});
    EXPECT_EQ(text.status, 0) << text.err;
    // A text line has the form "path  serial  model  ok: saved file", with two spaces between
    // fields.
    EXPECT_NE(text.out.find("usb:1-2:1.0  VT-BUSY  Vantrel LX-4200  ok: saved " + Path("bench/VT-BUSY.bk") + "\n"),
              std::string::npos)
        << text.out;
}

TEST_F(CliTest, BackupAllNeverReplacesAnotherPrintersFile)
{
    PrinterEmulator& printer = harness.AddPrinter(PrinterWithSerial("VT-1"));
    std::filesystem::create_directories(Path("bench"));
    const std::string file = Path("bench/VT-1.bk");
    const struct {
        const char* what;
        Bytes existing;
        int status;
        const char* cause;
    } cases[] = {
        {"another printer's backup", StoreRecordBytes([] {
             BackupRecord other;
             // Its serial number line is written loosely (lower case, no spaces around the colon,
             // a trailing space), yet the expected cause reads it as VT-2.
             other.systemLines = {"Model Name : X", "serial number:VT-2 "};
             return other;
         }()),
         2, " is the backup of the printer with serial number VT-2; left as it is"},
        {"no backup at all", Bytes{'h', 'i'}, 2, " exists and is not a backup file; left as it is"},
        {"an older backup of this printer", StoreRecordBytes([] {
             BackupRecord older;
             older.systemLines = {"Serial Number        : VT-1"};
             return older;
         }()),
         0, nullptr},
        {"a backup that names no printer", StoreRecordBytes(BackupRecord{}), 0, nullptr},
    };
    // The same run meets each case in turn: a file from another printer, or one that is not a
    // backup, is kept untouched (status 2, outcome "file-error"); a file from this printer, or one
    // naming no printer, is replaced (status 0).
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(file, c.existing);
        CliRun run = Vantrel({"backup", "--all", "--json", Path("bench")});
        EXPECT_EQ(run.status, c.status) << run.err;
        // With one printer on the bus the result array has exactly one entry.
        json outcome = json::parse(run.out).at(0);
        if (c.cause) {
            EXPECT_EQ(outcome["outcome"], "file-error");
            EXPECT_EQ(outcome["cause"], file + c.cause);
            EXPECT_EQ(ReadBytes(file), c.existing);
        } else {
            EXPECT_EQ(outcome["outcome"], "ok");
            BackupRecord saved;
            ASSERT_EQ(LoadBackupFile(file, saved).status, BackupStatus::Ok);
            // The replaced file now holds this printer's own block.
            EXPECT_EQ(saved.parameterBlock, printer.Config().block);
        }
    }
}

TEST_F(CliTest, InfoAndDiffForAllPrinters)
{
    harness.AddPrinter(PrinterWithSerial("VT-1"));
    PrinterEmulator& second = harness.AddPrinter(PrinterWithSerial("VT-2"));
    // Writes bench/VT-1.bk and bench/VT-2.bk, the files that diff --all looks up below.
    ASSERT_EQ(Vantrel({"backup", "--all", Path("bench")}).status, 0);

    CliRun info = Vantrel({"info", "--all", "--json"});
    ASSERT_EQ(info.status, 0) << info.err;
    json printers = json::parse(info.out);
    ASSERT_EQ(printers.size(), 2u);
    EXPECT_EQ(printers[1]["serial_number"], "VT-2");
    EXPECT_EQ(printers[1]["outcome"], "ok");
    // Each JSON entry of info --all carries the printer's full info nested under "info", beside
    // its own outcome fields.
    EXPECT_EQ(printers[1]["info"]["serial_number"], "VT-2");
    CliRun infoText = Vantrel({"info", "--all"});
    // rfind(..., 0) == 0 checks that the output starts with the printer's line, followed directly
    // by that printer's info.
    EXPECT_EQ(infoText.out.rfind("usb:1-1:1.0  VT-1  Vantrel LX-4200  ok\nModel:          Vantrel LX-4200\n", 0), 0u)
        << infoText.out;

    // Each printer is compared with the file named after its serial number in the folder; all
    // match, so status 0.
    EXPECT_EQ(Vantrel({"diff", "--all", Path("bench")}).status, 0);
    second.SetConfig(Updated(PrinterWithSerial("VT-2")));
    CliRun diff = Vantrel({"diff", "--all", "--json", Path("bench")});
    EXPECT_EQ(diff.status, 1) << diff.err;
    json outcomes = json::parse(diff.out);
    EXPECT_EQ(outcomes[0]["outcome"], "ok");
    // One differing printer gives status 1 overall; "differs" has no cause, and the diff itself is
    // nested under "diff".
    EXPECT_EQ(outcomes[1]["outcome"], "differs");
    EXPECT_EQ(outcomes[1]["cause"], nullptr);
    EXPECT_EQ(outcomes[1]["diff"]["block"]["ranges"].size(), 2u);
    CliRun diffText = Vantrel({"diff", "--all", Path("bench")});
    EXPECT_NE(diffText.out.find("usb:1-2:1.0  VT-2  Vantrel LX-4200  differs: against " + Path("bench/VT-2.bk") +
                                "\n--- " + Path("bench/VT-2.bk") + "\n+++ printer usb:1-2:1.0\nBlock: 200 bytes"),
              std::string::npos)
        << diffText.out;

    // A printer without a backup in the folder is a file error.
    harness.AddPrinter(PrinterWithSerial("VT-3"));
    // VT-3 has no file in the folder: its entry is a "file-error" and the run exits with status 2.
    CliRun missing = Vantrel({"diff", "--all", "--json", Path("bench")});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(json::parse(missing.out)[2]["outcome"], "file-error");

    // Refused as bad usage with status 2: --all with --printer, --json on a single-printer backup,
    // and diff --all given two files.
    const std::vector<std::string> refused[] = {
        {"--printer", "usb:1-1:1.0", "info", "--all"},
        {"backup", "--json", Path("x")},
        {"diff", "--all", Path("bench/VT-1.bk"), Path("bench/VT-2.bk")},
    };
    for (const auto& arguments : refused)
        EXPECT_EQ(Vantrel(arguments).status, 2) << arguments.back();
}

// A busy printer is labelled busy among the outcomes, whoever holds it (a
// print job on its kernel driver, or another program's claim), as text and
// as JSON; its cause stays whole.
TEST_F(CliTest, ABusyPrinterIsBusyInAllOutcomes)
{
    PrinterEmulator& printing = harness.AddPrinter(PrinterWithSerial("VT-1"));
    // The first printer is held by a process that has its device file open, the way a print job
    // holds it.
    ASSERT_TRUE(printing.HostDriver().OpenDeviceFile("cat (process 321)"));
    EmulatorFaults claimed;
    claimed.busy = true;
    harness.AddPrinter(PrinterWithSerial("VT-2")).SetFaults(claimed);
    harness.AddPrinter(PrinterWithSerial("VT-3"));

    CliRun text = Vantrel({"info", "--all"});
    EXPECT_EQ(text.status, 3);
    // A busy printer's fields that could not be read show as "-"; the one held by the device file
    // still shows its model.
    EXPECT_EQ(text.out.rfind("usb:1-1:1.0  -  Vantrel LX-4200  busy: ", 0), 0u) << text.out;
    EXPECT_NE(text.out.find("/dev/usb/lp0 is held by cat (process 321)"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("\nusb:1-2:1.0  -  -  busy: "), std::string::npos) << text.out;
    CliRun asJson = Vantrel({"info", "--all", "--json"});
    json outcomes = json::parse(asJson.out);
    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_EQ(outcomes[0]["outcome"], "busy");
    EXPECT_EQ(outcomes[1]["outcome"], "busy");
    EXPECT_EQ(outcomes[2]["outcome"], "ok");
    EXPECT_NE(outcomes[0]["cause"].get<std::string>().find("printing a job"), std::string::npos);
    // Reporting the busy printer did not cut the job that held it.
    EXPECT_EQ(printing.HostDriver().Counts().jobsCut, 0);
}

// --all takes every printer and --printer one: together they are refused
// before any printer is touched, also for diff.
TEST_F(CliTest, DiffAllWithAChosenPrinterIsBadUsage)
{
    PrinterEmulator& printer = harness.AddPrinter(PrinterWithSerial("VT-1"));
    ASSERT_EQ(Vantrel({"backup", "--all", Path("bench")}).status, 0);
    printer.ClearLog();
    // Tried once as text and once with --json; neither form may reach the printer.
    for (bool json : {false, true}) {
        SCOPED_TRACE(json ? "--json" : "text");
        std::vector<std::string> arguments = {"--printer", "usb:1-1:1.0", "diff", "--all", Path("bench")};
        if (json)
            arguments.push_back("--json");
        CliRun run = Vantrel(arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find("--all and --printer exclude each other"), std::string::npos) << run.err;
        EXPECT_EQ(printer.RequestCount(), 0);
    }
}

// A serial number never names a hidden file, nor one outside the folder.
TEST(BackupNames, NoNameStartsWithADot)
{
    const struct {
        const char* serial;
        const char* name;
    } cases[] = {
        {".hidden", "%2Ehidden.bk"}, {".", "%2E.bk"}, {"..", "%2E..bk"},
        {"VT.1", "VT.1.bk"},         {"../VT", "%2E.%2FVT.bk"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.serial);
        EXPECT_EQ(BackupNames().Next(std::string(c.serial), "usb:1-1:1.0"), c.name);
    }
}

// --jobs serves several printers at once, each on its own claim, and changes
// nothing else: the same lines in the same order, the same files under the
// same names (two printers with one serial number, one with none), the same
// exit status.
TEST_F(CliTest, AllWithJobsGivesWhatOneAfterAnotherGives)
{
    harness.bus.SetTransferDelay(std::chrono::microseconds(50));  // so that the printers' reads overlap
    EmulatorFaults busy;
    busy.busy = true;
    // Six printers at usb:1-1:1.0 to usb:1-6:1.0; the second is made busy below, VT-3 appears
    // twice, and FALSE is expected to leave no serial number.
    for (const char* serial : {"VT-3", "VT-BUSY", "VT-3", "FALSE", "VT-1", "VT-2"})
        harness.AddPrinter(PrinterWithSerial(serial));
    harness.printers[1]->SetFaults(busy);

    // The folder as written, and as JSON escapes it (Windows' backslashes).
    auto inFolder = [](std::string text, const std::string& folder) {
        std::string escaped;
        for (char c : folder)
            escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
        // The escaped form goes first: it holds the plain folder text, which would otherwise be
        // replaced inside it and leave stray backslashes. On platforms without backslashes the two
        // forms are the same and the second pass finds nothing.
        for (const std::string& form : {escaped, folder}) {
            for (std::size_t at; (at = text.find(form)) != std::string::npos;)
                text.replace(at, form.size(), "FOLDER");
        }
        return text;
    };
    for (const char* format : {"--json", ""}) {
        SCOPED_TRACE(format);
        std::vector<std::string> one = {"backup", "--all", Path("one")};
        std::vector<std::string> four = {"backup", "--all", "--jobs", "4", Path("four")};
        if (*format) {
            one.push_back(format);
            four.push_back(format);
        }
        // The same printers are run one after another and with four jobs; once the two folder
        // names are replaced, output, errors and status must match line for line.
        CliRun after = Vantrel(one), atOnce = Vantrel(four);
        EXPECT_EQ(atOnce.status, after.status);
        // The busy printer makes both runs exit with status 3.
        EXPECT_EQ(after.status, 3);
        EXPECT_EQ(inFolder(atOnce.out, Path("four")), inFolder(after.out, Path("one")));
        EXPECT_EQ(inFolder(atOnce.err, Path("four")), inFolder(after.err, Path("one")));
    }
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(Path("one"))) {
        ++files;
        // Each file of the one-by-one run has a twin of the same name and the same bytes in the
        // parallel run's folder.
        EXPECT_EQ(ReadBytes(Path("four/") + entry.path().filename().string()), ReadBytes(entry.path().string()))
            << entry.path();
    }
    // Five files for six printers: none for the busy one, and the two VT-3 printers under
    // different names.
    EXPECT_EQ(files, 5u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Path("four")), {}), 5);
    EXPECT_EQ(harness.bus.OpenPortsNow(), 0);  // every claim given back

    // info and diff take it too.
    CliRun info = Vantrel({"info", "--all", "--jobs", "3"});
    EXPECT_EQ(info.out, Vantrel({"info", "--all"}).out);
    CliRun diff = Vantrel({"diff", "--all", "--jobs", "3", Path("one")});
    EXPECT_EQ(diff.out, Vantrel({"diff", "--all", Path("one")}).out);
    // Status 3 again, because the second printer is still busy.
    EXPECT_EQ(diff.status, 3);

    // Refused with status 2: --jobs without --all, --jobs 0, and --watch without --all.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"backup", "--jobs", "2", Path("x")}, {"info", "--all", "--jobs", "0"},
          {"info", "--watch"}}) {
        CliRun refused = Vantrel(arguments);
        EXPECT_EQ(refused.status, 2) << arguments[1];
    }
}
