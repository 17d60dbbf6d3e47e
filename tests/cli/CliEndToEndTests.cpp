// The real vantrel binary over the libusb path, with emulated printers
// presented through umockdev by the vantrel-usb-printer launcher.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/ShellCommand.h"
#include <nlohmann/json.hpp>

#include "backup/BackupFile.h"
#include "cli/Report.h"
#include "emulator/PrinterEmulator.h"

using vantrel::emulator::DemoPrinterConfig;

namespace {
namespace fs = std::filesystem;
using nlohmann::json;

// Exit status, standard output and standard error of one run; status stays -1 until a run fills
// it.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Reads a whole file into a string; a file that cannot be opened gives an empty string.
std::string Slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class VantrelBinary : public ::testing::Test {
protected:
    // One folder per process, made in the constructor and removed with all its contents by the
    // destructor, holds every file a test writes.
    VantrelBinary() : folder_(fs::temp_directory_path() / ("vantrel-e2e-" + std::to_string(::getpid())))
    {
        fs::create_directories(folder_);
    }
    ~VantrelBinary() override { fs::remove_all(folder_); }

    // `launcher` options, or "" to run vantrel without a printer bed.
    Outcome Run(const std::string& launcher, const std::string& arguments)
    {
        // With launcher options, the command runs vantrel behind the launcher after its "--"; with
        // none, vantrel runs directly. Standard error goes to a file in the folder, which each run
        // overwrites, and is read back after the shell returns.
        std::string command = launcher.empty() ? "" : std::string(LAUNCHER_PATH) + " " + launcher + " -- ";
        command += std::string(VANTREL_PATH) + " " + arguments + " 2>" + Path("stderr");
        ShellOutcome shell = RunShell(command);
        Outcome run;
        run.status = shell.status;
        run.out = std::move(shell.out);
        run.err = Slurp(Path("stderr"));
        return run;
    }
    std::string Path(const std::string& name) const { return (folder_ / name).string(); }
    // Lines of the wire log the launcher writes when given --wire-log; a missing log reads as no
    // lines.
    std::vector<std::string> WireLog() const
    {
        std::ifstream in(folder_ / "wire.log");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

private:
    fs::path folder_;
};
}  // namespace

TEST_F(VantrelBinary, ListsTwoPrintersAndTalksToTheChosenOne)
{
    // Both emulated printers are listed in bus order with their paths, status and model.
    Outcome list = Run("--printers 2", "list --json");
    ASSERT_EQ(list.status, 0) << list.err;
    json printers = json::parse(list.out);
    ASSERT_EQ(printers.size(), 2u);
    EXPECT_EQ(printers[0]["path"], "usb:1-1:1.0");
    EXPECT_EQ(printers[1]["path"], "usb:1-2:1.0");
    EXPECT_EQ(printers[1]["status"], "ready");
    EXPECT_EQ(printers[1]["model"], "Vantrel LX-4200");

    // --printer selects the second printer by its path.
    Outcome info = Run("--printers 2", "--printer usb:1-2:1.0 info --json");
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_EQ(json::parse(info.out)["serial_number"], "VT4200A0012345");
    // Standard error is no terminal here: no progress lines.
    EXPECT_EQ(info.err, "");

    // A path that matches no printer exits 3, and the message names the path.
    Outcome missing = Run("--printers 2", "--printer usb:1-3:1.0 info");
    EXPECT_EQ(missing.status, 3);
    EXPECT_NE(missing.err.find("no printer at usb:1-3:1.0"), std::string::npos) << missing.err;
}

TEST_F(VantrelBinary, BackupThenRestoreSendsTheSameBlockBack)
{
    Outcome backup = Run("--printers 1", "backup " + Path("office"));
    ASSERT_EQ(backup.status, 0) << backup.err;
    // The hex of the demo block is what show prints and what the launcher logs when the block goes
    // over the wire.
    const std::string blockHex = vantrel::cli::Hex(DemoPrinterConfig().block);

    Outcome show = Run("", "show --json " + Path("office.bk"));
    ASSERT_EQ(show.status, 0) << show.err;
    EXPECT_EQ(json::parse(show.out)["block_hex"], blockHex);

    // The restore must put the saved block on the wire, so exactly that hex must appear as one
    // logged line.
    Outcome restore = Run("--wire-log " + Path("wire.log"), "restore " + Path("office.bk"));
    ASSERT_EQ(restore.status, 0) << restore.err;
    std::vector<std::string> wire = WireLog();
    EXPECT_NE(std::find(wire.begin(), wire.end(), blockHex), wire.end());
}

TEST_F(VantrelBinary, ExitStatusesOfTheProgram)
{
    // The explicit length keeps the embedded zero bytes, where a plain C string would end.
    std::ofstream(Path("damaged.bk"), std::ios::binary) << std::string("\x10\x00\x00\x00\x01\x02", 6);
    Outcome damaged = Run("--wire-log " + Path("wire.log"), "restore " + Path("damaged.bk"));
    EXPECT_EQ(damaged.status, 2);
    EXPECT_NE(damaged.err.find("Serialize error"), std::string::npos) << damaged.err;
    // A file that does not parse sends nothing, so the wire log has no lines.
    EXPECT_TRUE(WireLog().empty());

    // Without a printer, the exit status is 3 and the message is a single line.
    Outcome none = Run("--no-printer", "info");
    EXPECT_EQ(none.status, 3);
    EXPECT_EQ(none.err, "vantrel: no printer found\n");

    // An address part above 255 is refused with status 2; this run has no printer bed, yet it gets
    // 2 and not 3.
    EXPECT_EQ(Run("", "set --ip 1.2.3.999").status, 2);
    Outcome version = Run("", "--version");
    EXPECT_EQ(version.status, 0);
    // --version needs no printer and prints a line starting with "vantrel ".
    EXPECT_EQ(version.out.rfind("vantrel ", 0), 0u);
}

TEST_F(VantrelBinary, BackupAllSavesEachPrinterAsASingleBackupDoes)
{
    // backup --all writes one file per printer into the folder and prints a JSON outcome for each.
    Outcome all = Run("--printers 2", "backup --all --json " + Path("bench"));
    ASSERT_EQ(all.status, 0) << all.err;
    json outcomes = json::parse(all.out);
    ASSERT_EQ(outcomes.size(), 2u);
    // Both emulated printers report the same serial number: the second file
    // is told apart by the printer's path.
    const std::string files[] = {Path("bench/VT4200A0012345.bk"), Path("bench/VT4200A0012345-usb%3A1-2%3A1.0.bk")};
    // The second file name holds the printer's path with each ':' written as %3A.
    for (std::size_t k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(outcomes[k]["outcome"], "ok");
        EXPECT_EQ(outcomes[k]["serial_number"], "VT4200A0012345");
        EXPECT_EQ(outcomes[k]["file"], files[k]);
        const std::string path = outcomes[k]["path"];
        Outcome single = Run("--printers 2", "--printer " + path + " backup " + Path("single.bk"));
        ASSERT_EQ(single.status, 0) << single.err;
        // Each file must match, byte for byte, what a single backup of the same printer writes.
        EXPECT_EQ(Slurp(files[k]), Slurp(Path("single.bk")));
    }

    // diff --all compares each printer with its file in the folder and reports both as ok.
    Outcome diff = Run("--printers 2", "diff --all " + Path("bench"));
    EXPECT_EQ(diff.status, 0) << diff.err;
    EXPECT_EQ(diff.out, "usb:1-1:1.0  VT4200A0012345  Vantrel LX-4200  ok: against " + files[0] + "\n" +
                            "usb:1-2:1.0  VT4200A0012345  Vantrel LX-4200  ok: against " + files[1] + "\n");
}

// Two blank boards at their places on the bench, each set from the plan
// (settings and block) through libusb and checked by reading it back.
TEST_F(VantrelBinary, ProvisionsABenchFromAPlan)
{
    vantrel::backup::BackupRecord standard;
    standard.parameterBlock = DemoPrinterConfig().block;
    standard.parameterBlock[10] = 0x42;
    ASSERT_EQ(vantrel::backup::SaveBackupFileSafely(Path("standard.bk"), standard).status,
              vantrel::backup::BackupStatus::Ok);
    // Rows 2 and 3 of the CSV, after the header, give each bench place a serial, an address, a
    // gateway and the block file standard.bk.
    std::ofstream(Path("plan.csv")) << "match,serial,ip,gateway,block\n"
                                       "usb:1-1:1.0,SHOP-0001,192.0.2.20,192.0.2.254,standard.bk\n"
                                       "usb:1-2:1.0,SHOP-0002,192.0.2.21,192.0.2.254,standard.bk\n";
    const auto start = std::chrono::steady_clock::now();
    Outcome run = Run("--printers 2 --wire-log " + Path("wire.log"),
                      "provision --all --log " + Path("bench.log") + " " + Path("plan.csv"));
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(run.status, 0) << run.err;
    // Each printer's line names its plan row, the settings sent, the block file, and that the
    // read-back check passed: printer 1 gets row 2 and .20, printer 2 gets row 3 and .21.
    for (const char* k : {"1", "2"})
        EXPECT_NE(run.out.find(std::string("usb:1-") + k + ":1.0  VT4200A0012345  Vantrel LX-4200  provisioned: row " +
                               (k[0] == '1' ? "2" : "3") + " (usb:1-" + k + ":1.0): set serial SHOP-000" + k +
                               ", ip 192.0.2.2" + (k[0] == '1' ? "0" : "1") +
                               ", gateway 192.0.2.254; block from standard.bk; checked\n"),
                  std::string::npos)
            << run.out;
    std::vector<std::string> wire = WireLog();
    // The standard block's hex appears exactly twice on the wire across the two printers.
    EXPECT_EQ(std::count(wire.begin(), wire.end(), vantrel::cli::Hex(standard.parameterBlock)), 2);
    std::ifstream log(Path("bench.log"));
    std::string line;
    // bench.log holds one JSON line per printer, each listing all four checked items.
    for (int k = 0; k < 2; ++k) {
        ASSERT_TRUE(std::getline(log, line));
        EXPECT_EQ(json::parse(line)["checked"], json::parse(R"(["serial", "ip", "gateway", "block"])"));
    }
    // Prints the measured time per printer, which is the whole run divided by two with launcher
    // start-up included.
    std::printf("figure: provision through umockdev, settings and a block: %.0f ms per printer (whole run of 2, "
                "launcher included)\n",
                std::chrono::duration<double, std::milli>(took).count() / 2);
}

// What each command recorded over libusb, the launcher plays back to the
// same command: the same output, the same file, byte for byte.
TEST_F(VantrelBinary, ARecordedRunPlaysBackThroughTheLauncher)
{
    // given.bk must exist before the restore case runs.
    ASSERT_EQ(Run("--printers 1", "backup " + Path("given.bk")).status, 0);
    struct Case {
        const char* name;
        std::string arguments;
        std::string file;  // the file the command writes, if any
    } cases[] = {
        {"info", "info --json", ""},
        {"backup", "backup " + Path("saved.bk"), Path("saved.bk")},
        {"restore", "restore " + Path("given.bk"), ""},
        {"set", "set --ip 192.168.0.20 --serial VT4200A0099999", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string capture = Path(std::string(c.name) + ".pcap");
        // Each command runs once against the emulated printer while the launcher records the USB
        // traffic.
        Outcome recorded = Run("--printers 1", "--record " + capture + " " + c.arguments);
        ASSERT_EQ(recorded.status, 0) << recorded.err;
        std::string written;
        // The written file is kept and then deleted, so the replay must write it again.
        if (!c.file.empty()) {
            written = Slurp(c.file);
            fs::remove(c.file);
        }
        // The replay has no emulated printer and answers only from the capture; it must match the
        // recorded output, errors and file.
        Outcome replayed = Run("--replay " + capture, c.arguments);
        EXPECT_EQ(replayed.status, 0) << replayed.err;
        EXPECT_EQ(replayed.out, recorded.out);
        EXPECT_EQ(replayed.err, recorded.err);
        if (!c.file.empty()) {
            EXPECT_EQ(Slurp(c.file), written);
        }
    }

    // A request the capture does not hold gets no answer, and the launcher
    // names it after the program has ended.
    Outcome unmatched = Run("--replay " + Path("info.pcap"), "set --gateway 192.168.0.1");
    // The info capture holds no answer for a set command, so the run fails and the launcher names
    // the capture file.
    EXPECT_NE(unmatched.status, 0);
    EXPECT_NE(unmatched.err.find(": " + Path("info.pcap") + " holds no answer to the script command "),
              std::string::npos)
        << unmatched.err;

    // The first 100 bytes of a capture end inside its first packet; the launcher exits 2 and says
    // where the capture was cut off.
    std::ofstream(Path("cut.pcap"), std::ios::binary) << Slurp(Path("info.pcap")).substr(0, 100);
    Outcome cut = Run("--replay " + Path("cut.pcap"), "info");
    EXPECT_EQ(cut.status, 2);
    EXPECT_EQ(cut.err.rfind("vantrel-usb-printer: " + Path("cut.pcap") + ": cut off in the middle of packet 1 (", 0),
              0u)
        << cut.err;
}
