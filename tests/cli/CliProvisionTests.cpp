// vantrel provision: a bench of emulated printers set from a plan, checked,
// logged, and taken back with the undo plan.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "cli/CliHarness.h"
#include "cli/RunningVantrel.h"

#include "backup/BackupFile.h"

using vantrel::backup::BackupRecord;
using vantrel::backup::BackupStatus;
using vantrel::backup::SaveBackupFileSafely;
using vantrel::emulator::DemoPrinterConfig;
using vantrel::emulator::EmulatorConfig;
using vantrel::emulator::EmulatorFaults;
using vantrel::emulator::PrinterEmulator;
using vantrel::link::Bytes;

namespace {
namespace fs = std::filesystem;
using nlohmann::json;

// The company's block: the demo printer's with three bytes changed.
Bytes StandardBlock()
{
    // Starting from the demo printer's block means only the three bytes set here differ; the dry
    // run below reports "Block: 200 bytes, 2 ranges differ", which agrees with bytes 10 and 11
    // forming one range and byte 150 another.
    Bytes block = DemoPrinterConfig().block;
    block[10] = 0x42;
    block[11] = 0x43;
    block[150] = 0x00;
    return block;
}

// Every column kind: a serial number, a bench place (given a new serial
// number), `*`, and a row no printer matches.
constexpr const char* BenchPlan = "match,serial,ip,gateway,block\n"
                                  "A1,,192.0.2.20,192.0.2.254,shop-standard.bk\n"
                                  "usb:1-2:1.0,SHOP-0002,192.0.2.21,,\n"
                                  "*,,,192.0.2.254,shop-standard.bk\n"
                                  "Z9,,192.0.2.99,,\n";

// Planned holds the values a printer must have after a run; ExpectHas compares them field by
// field, and brace initialisation takes serial, ip and gateway before the block.
struct Planned {
    std::string serial, ip, gateway;
    Bytes block;
};

// The config is read once so all four fields come from the same snapshot. The serial is streamed
// onto each later failure so a mismatch names the printer.
void ExpectHas(const PrinterEmulator& printer, const Planned& planned)
{
    const EmulatorConfig config = printer.Config();
    EXPECT_EQ(config.serialNumber, planned.serial);
    EXPECT_EQ(config.ipAddress, planned.ip) << planned.serial;
    EXPECT_EQ(config.gateway, planned.gateway) << planned.serial;
    EXPECT_EQ(config.block, planned.block) << planned.serial;
}

// Reads the whole file as raw bytes; if the file cannot be opened, the stream is already failed
// and the result is an empty string.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A command counts as sent if it contains "SET_" anywhere or starts with "GhostWrite" (rfind at 0
// is a prefix test). Reads match neither, so a dry run or an already-as-planned run may read every
// printer and still give false.
bool SentAnything(const PrinterEmulator& printer)
{
    const std::vector<std::string> commands = printer.Commands();
    return std::any_of(commands.begin(), commands.end(), [](const std::string& command) {
        return command.find("SET_") != std::string::npos || command.rfind("GhostWrite", 0) == 0;
    });
}
}  // namespace

class CliProvisionTest : public CliTest {
protected:
    // Each test gets shop-standard.bk holding StandardBlock, because the plans name that file in
    // their block column and the plan is refused if the file is missing.
    CliProvisionTest()
    {
        BackupRecord standard;
        standard.parameterBlock = StandardBlock();
        EXPECT_EQ(SaveBackupFileSafely(Path("shop-standard.bk"), standard).status, BackupStatus::Ok);
    }
    // Three printers: A1, A2 (at usb:1-2:1.0), A3.
    void AddBench()
    {
        // The expected output relies on A1, A2 and A3 showing up at usb:1-1:1.0, usb:1-2:1.0 and
        // usb:1-3:1.0 in this order. bench keeps pointers to the emulators that the harness
        // returns by reference.
        for (const char* serial : {"A1", "A2", "A3"})
            bench.push_back(&harness.AddPrinter(PrinterWithSerial(serial)));
    }
    // Binary mode keeps the plan's "\n" line endings as written. The temporary stream is closed at
    // the end of the statement, so the file is complete before its path is returned. Reusing a
    // name overwrites the earlier plan.
    std::string WritePlan(const std::string& text, const std::string& name = "plan.csv")
    {
        std::ofstream(Path(name), std::ios::binary) << text;
        return Path(name);
    }
    // Returns the first .csv found in provision-undo, or an empty string if there is none.
    // Directory order is unspecified, so callers rely on there being a single undo plan. The
    // folder must exist, because the directory_iterator constructor throws if it does not.
    std::string UndoPlan()
    {
        for (const auto& entry : fs::directory_iterator(Path("provision-undo")))
            if (entry.path().extension() == ".csv")
                return entry.path().string();
        return {};
    }

    // Non-owning pointers in order A1, A2, A3; the vector stays empty until AddBench is called.
    std::vector<PrinterEmulator*> bench;
};

TEST_F(CliProvisionTest, BenchEndsAsPlannedAndTheUndoPlanTakesItBack)
{
    AddBench();
    const std::string plan = WritePlan(BenchPlan);

    // The dry run must print the planned change and the block diff, yet send no settings and
    // create no undo folder. Both are checked just below.
    CliRun dry = Vantrel({"provision", "--all", "--dry-run", plan});
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_NE(dry.out.find("usb:1-1:1.0  A1  Vantrel LX-4200  would-change: row 2 (A1): would set ip 192.0.2.20, "
                           "gateway 192.0.2.254; block from shop-standard.bk\n"
                           "-ip 192.168.0.10\n+ip 192.0.2.20\n-gateway 192.168.0.1\n+gateway 192.0.2.254\n"
                           "--- printer usb:1-1:1.0\n+++ shop-standard.bk\nBlock: 200 bytes, 2 ranges differ\n"),
              std::string::npos)
        << dry.out;
    for (PrinterEmulator* printer : bench)
        EXPECT_FALSE(SentAnything(*printer));
    EXPECT_FALSE(fs::exists(Path("provision-undo")));

    // Clearing the logs makes OutTransfers below hold only this run's transfers, which the
    // byte-exact check at the end depends on.
    for (PrinterEmulator* printer : bench)
        printer->ClearLog();
    // The timing is only printed, spread over the three printers, and is never asserted.
    const auto start = std::chrono::steady_clock::now();
    CliRun run = Vantrel({"provision", "--all", "--log", Path("bench.log"), plan});
    std::printf("figure: provision in-process, emulated printers: %.1f ms per printer (3, two with a block)\n",
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / 3);
    EXPECT_EQ(run.status, 0) << run.err;
    // A1 and A2 take their own rows, so "*" catches only A3. A2's row has empty gateway and block
    // columns, so only its serial and ip are set. A3's row sets only the gateway and block, so its
    // ip stays 192.168.0.10. Z9 matches no printer; it is listed in the summary but does not
    // change the status from 0.
    EXPECT_EQ(run.out,
              "usb:1-1:1.0  A1  Vantrel LX-4200  provisioned: row 2 (A1): set ip 192.0.2.20, gateway 192.0.2.254; "
              "block from shop-standard.bk; checked\n"
              "usb:1-2:1.0  A2  Vantrel LX-4200  provisioned: row 3 (usb:1-2:1.0): set serial SHOP-0002, ip "
              "192.0.2.21; checked\n"
              "usb:1-3:1.0  A3  Vantrel LX-4200  provisioned: row 4 (*): set gateway 192.0.2.254; block from "
              "shop-standard.bk; checked\n"
              "provision: 3 done, 0 already as planned, 0 failed, 0 not in the plan; rows no printer matched: "
              "row 5 (Z9)\n");
    // A2's row names no block, so A2 keeps the demo block.
    const Bytes demo = DemoPrinterConfig().block;
    ExpectHas(*bench[0], {"A1", "192.0.2.20", "192.0.2.254", StandardBlock()});
    ExpectHas(*bench[1], {"SHOP-0002", "192.0.2.21", "192.168.0.1", demo});
    ExpectHas(*bench[2], {"A3", "192.168.0.10", "192.0.2.254", StandardBlock()});
    // Taken now, before later runs clear A1's log; it is compared at the end with a set plus a
    // restore.
    const std::vector<Bytes> provisionWire = bench[0]->OutTransfers();

    // The log: one object per printer, with what was sent and checked.
    std::ifstream log(Path("bench.log"));
    // Each log line is parsed as its own JSON object; a malformed line makes json::parse throw and
    // fails the test.
    std::vector<json> lines;
    for (std::string line; std::getline(log, line);)
        lines.push_back(json::parse(line));
    // Z9 matched no printer and gets no log line, so there are three lines, and lines[1] is A2.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1]["serial_before"], "A2");
    EXPECT_EQ(lines[1]["serial_after"], "SHOP-0002");
    EXPECT_EQ(lines[1]["row"], 3);
    EXPECT_EQ(lines[1]["sent"], json::parse(R"({"serial": "SHOP-0002", "ip": "192.0.2.21"})"));
    EXPECT_EQ(lines[1]["checked"], json::parse(R"(["serial", "ip"])"));
    EXPECT_EQ(lines[1]["outcome"], "provisioned");
    // The log names the undo plan file that this run wrote into provision-undo.
    EXPECT_EQ(lines[1]["undo"], UndoPlan());

    // A second run finds every printer as planned (A2 by its new serial number) and sends nothing.
    for (PrinterEmulator* printer : bench)
        printer->ClearLog();
    // No settings go out here, so SentAnything must stay false for every printer and the summary
    // counts 3 already as planned.
    CliRun again = Vantrel({"provision", "--all", plan});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.out.find("usb:1-2:1.0  SHOP-0002  Vantrel LX-4200  already-as-planned: row 3 (usb:1-2:1.0): "
                             "already as planned\n"),
              std::string::npos)
        << again.out;
    EXPECT_NE(again.out.find("provision: 0 done, 3 already as planned"), std::string::npos);
    for (PrinterEmulator* printer : bench)
        EXPECT_FALSE(SentAnything(*printer));

    // The undo plan returns each printer to what it was, settings and block.
    const std::string undo = UndoPlan();
    ASSERT_FALSE(undo.empty());
    // The undo plan is played as an ordinary plan. --undo sends this run's own undo plan to
    // undo-of-undo rather than into provision-undo.
    CliRun back = Vantrel({"provision", "--all", "--undo", Path("undo-of-undo"), undo});
    EXPECT_EQ(back.status, 0) << back.err << back.out;
    // All three printers are back to the demo settings and block, including A2's serial.
    ExpectHas(*bench[0], {"A1", "192.168.0.10", "192.168.0.1", demo});
    ExpectHas(*bench[1], {"A2", "192.168.0.10", "192.168.0.1", demo});
    ExpectHas(*bench[2], {"A3", "192.168.0.10", "192.168.0.1", demo});

    // Byte-exact on the wire: the read, what set and restore send, the read back.
    bench[0]->ClearLog();
    // The set uses row 2's ip and gateway on A1, which now holds the demo values again after the
    // undo.
    ASSERT_EQ(Vantrel({"--printer", "usb:1-1:1.0", "set", "--ip", "192.0.2.20", "--gateway", "192.0.2.254"}).status, 0);
    const std::vector<Bytes> set = bench[0]->OutTransfers();
    bench[0]->ClearLog();
    ASSERT_EQ(Vantrel({"--printer", "usb:1-1:1.0", "restore", Path("shop-standard.bk")}).status, 0);
    const std::vector<Bytes> restore = bench[0]->OutTransfers();
    // read is the number of transfers a plain read of A1 takes, measured on a fresh emulator;
    // restore's transfers begin with that same read.
    const std::size_t read = ReadAsTheWindowProgram(PrinterWithSerial("A1")).wire.size();
    // restore must be longer than the read, or the slices below would be empty or out of range.
    ASSERT_LT(read, restore.size());
    // expected is built as the read, then set's transfers, then the rest of restore, then the read
    // again. For example, with a read of 4 transfers and a restore of 10, it is restore[0..4), all
    // of set, restore[4..10), then restore[0..4).
    std::vector<Bytes> expected(restore.begin(), restore.begin() + static_cast<long>(read));
    expected.insert(expected.end(), set.begin(), set.end());
    expected.insert(expected.end(), restore.begin() + static_cast<long>(read), restore.end());
    expected.insert(expected.end(), restore.begin(), restore.begin() + static_cast<long>(read));
    // So provisioning row 2 on the wire is one read, the settings, the block write, and a read
    // back for the check.
    EXPECT_EQ(provisionWire, expected);
}

TEST_F(CliProvisionTest, ManyJobsGiveWhatOneGives)
{
    AddBench();
    // B4 comes up at usb:1-4:1.0 and is in no row, so it must be reported as not-in-plan in both
    // runs.
    harness.AddPrinter(PrinterWithSerial("B4"));
    const std::string plan = WritePlan("match,serial,ip,gateway,block\n"
                                       "A1,,192.0.2.20,192.0.2.254,shop-standard.bk\n"
                                       "usb:1-2:1.0,SHOP-0002,192.0.2.21,,\n"
                                       "A3,,192.0.2.23,,shop-standard.bk\n");
    // Each printer's config is saved before the runs, in harness order, so the second run can
    // start from the same state.
    std::vector<EmulatorConfig> before;
    for (const auto& printer : harness.printers)
        before.push_back(printer->Config());

    CliRun one = Vantrel({"provision", "--all", "--jobs", "1", plan});
    std::vector<EmulatorConfig> afterOne;
    // After recording the one-job result, each printer is reset. Without the reset, the four-job
    // run would find everything already as planned and print different lines.
    for (std::size_t k = 0; k < before.size(); ++k) {
        afterOne.push_back(harness.printers[k]->Config());
        harness.printers[k]->SetConfig(before[k]);
    }
    CliRun four = Vantrel({"provision", "--all", "--jobs", "4", plan});
    EXPECT_EQ(one.status, 0) << one.err;  // B4, not in the plan, is no failure
    EXPECT_EQ(four.status, one.status);
    // Equal text means the per-printer lines come out in the same order whatever the number of
    // jobs.
    EXPECT_EQ(four.out, one.out);
    EXPECT_NE(one.out.find("usb:1-4:1.0  B4  Vantrel LX-4200  not-in-plan: not in the plan\n"), std::string::npos)
        << one.out;
    // The ip, serial and block are compared; the gateway is not.
    for (std::size_t k = 0; k < before.size(); ++k) {
        EXPECT_EQ(harness.printers[k]->Config().ipAddress, afterOne[k].ipAddress);
        EXPECT_EQ(harness.printers[k]->Config().serialNumber, afterOne[k].serialNumber);
        EXPECT_EQ(harness.printers[k]->Config().block, afterOne[k].block);
    }
}

// Each fault refuses the whole plan, naming its line and column, before any printer is touched.
TEST_F(CliProvisionTest, AFaultyPlanIsRefusedWhole)
{
    AddBench();
    // header has a default member initializer, so cases written with three fields keep the
    // standard header and only the first two cases replace it.
    const struct {
        const char* fault;
        const char* rows;  // after the header, unless `header`
        const char* names;
        const char* header = "match,serial,ip,gateway,block\n";
    } cases[] = {
        {"an unknown column", "A1,,,192.0.2.1\n", "line 1, column ipaddr", "match,serial,ipaddr,gateway\n"},
        {"no match column", "S,192.0.2.1\n", "line 1, column match", "serial,ip\n"},
        {"an empty match", ",,192.0.2.1,,\n", "line 2, column match"},
        {"an IP address with a field over 255", "A1,,192.0.2.300,,\n", "line 2, column ip"},
        {"a gateway of three fields", "A1,,,192.0.2,\n", "line 2, column gateway"},
        {"a serial number of 17 characters", "A1,ABCDEFGHIJKLMNOPQ,,,\n", "line 2, column serial"},
        {"two rows with one match", "A1,,192.0.2.1,,\nA2,,192.0.2.2,,\nA1,,192.0.2.3,,\n", "line 4, column match"},
        {"a row matching another's new serial", "A1,NEW,,,\nNEW,,192.0.2.5,,\n", "line 3, column match"},
        {"two printers onto one IP address", "A1,,192.0.2.1,,\nA2,,192.0.2.1,,\n", "line 3, column ip"},
        {"two printers onto one serial number", "A1,S1,,,\nA2,S1,,,\n", "line 3, column serial"},
        {"every other printer onto one IP address", "*,,192.0.2.1,,\n", "line 2, column ip"},
        {"a block file that is not there", "A1,,,,missing.bk\n", "line 2, column block"},
        {"a block file that does not load", "A1,,,,plan.csv\n", "line 2, column block"},
        {"a quote not closed", "A1,\"S1,,,\n", "line 2"},
    };
    // Every case overwrites plan.csv. The block-file case names plan.csv itself: the file exists
    // but is not a backup, so it does not load.
    for (const auto& refused : cases) {
        SCOPED_TRACE(refused.fault);
        const std::string plan = WritePlan(std::string(refused.header) + refused.rows);
        // Each plan is tried once without --all (one printer) and once with --all; both must stop
        // with status 2 and name the line and column.
        for (const std::vector<std::string>& mode : {std::vector<std::string>{}, {"--all"}}) {
            std::vector<std::string> arguments = {"provision", plan};
            arguments.insert(arguments.end(), mode.begin(), mode.end());
            CliRun run = Vantrel(arguments);
            EXPECT_EQ(run.status, 2);
            EXPECT_NE(run.err.find("the plan is refused: " + plan), std::string::npos) << run.err;
            EXPECT_NE(run.err.find(refused.names), std::string::npos) << run.err;
        }
    }
    // After all cases no printer has had a single request, so each refusal happens before any USB
    // traffic.
    for (PrinterEmulator* printer : bench)
        EXPECT_EQ(printer->RequestCount(), 0);
}

TEST_F(CliProvisionTest, AValueThePrinterKeptFailsTheCheck)
{
    PrinterEmulator& printer = harness.AddPrinter(PrinterWithSerial("A1"));
    EmulatorFaults faults;
    // keptSettings makes the emulator keep its gateway when SET_Gateway arrives, so only the
    // read-back can catch it.
    faults.keptSettings = {"SET_Gateway"};
    printer.SetFaults(faults);
    const std::string plan = WritePlan("match,serial,ip,gateway,block\nA1,,192.0.2.20,192.0.2.254,\n");

    CliRun run = Vantrel({"provision", "--log", Path("bench.log"), plan});
    // Status 1 is the result of a printer failing its check, as distinct from the 2 of a refused
    // plan.
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("usb:1-1:1.0  A1  Vantrel LX-4200  failed: the printer kept gateway 192.168.0.1, planned "
                           "192.0.2.254\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("provision: 0 done, 0 already as planned, 1 failed"), std::string::npos);
    // The ip change was applied and stays applied; the failure only reports the gateway the
    // printer kept.
    EXPECT_EQ(printer.Config().ipAddress, "192.0.2.20");
    // One printer means one log line, so the whole file parses as a single JSON value.
    const json logged = json::parse(ReadFile(Path("bench.log")));
    EXPECT_EQ(logged["outcome"], "failed");
    EXPECT_EQ(logged["sent"], json::parse(R"({"ip": "192.0.2.20", "gateway": "192.0.2.254"})"));
    EXPECT_EQ(logged["cause"], "the printer kept gateway 192.168.0.1, planned 192.0.2.254");
}

TEST_F(CliProvisionTest, NoUndoSavedNothingSent)
{
    PrinterEmulator& printer = harness.AddPrinter(PrinterWithSerial("A1"));
    const std::string plan = WritePlan("match,serial,ip,gateway,block\nA1,,192.0.2.20,,\n");
    // A regular file sits where the undo folder should go, so the folder cannot be created.
    std::ofstream(Path("not-a-folder")) << "x";

    CliRun run = Vantrel({"provision", "--undo", Path("not-a-folder"), plan});
    // Status 2 and an untouched ip show that the undo folder is made before anything is sent;
    // without it, a change could not be taken back.
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.out.find("file-error: the undo folder " + Path("not-a-folder") + " could not be made"),
              std::string::npos)
        << run.out;
    EXPECT_FALSE(SentAnything(printer));
    EXPECT_EQ(printer.Config().ipAddress, "192.168.0.10");
}

// One printer (the first, or --printer) without --all; with --json its object alone.
TEST_F(CliProvisionTest, OnePrinterWithoutAll)
{
    AddBench();
    const std::string plan = WritePlan(BenchPlan);
    // --printer picks A3, which only the "*" row matches. --json prints that printer's object
    // alone, so the whole output parses as one value.
    CliRun chosen = Vantrel({"--printer", "usb:1-3:1.0", "provision", "--json", plan});
    EXPECT_EQ(chosen.status, 0) << chosen.err;
    const json object = json::parse(chosen.out);
    EXPECT_EQ(object["path"], "usb:1-3:1.0");
    EXPECT_EQ(object["outcome"], "provisioned");
    EXPECT_EQ(object["provision"]["match"], "*");
    EXPECT_EQ(bench[2]->Config().gateway, "192.0.2.254");
    // Without --all, the other printers are not even opened.
    EXPECT_EQ(bench[0]->RequestCount(), 0);

    CliRun missing = Vantrel({"--printer", "usb:1-9:1.0", "provision", plan});
    // An absent --printer gives status 3 and a line with "-" for the unknown serial and model.
    EXPECT_EQ(missing.status, 3);
    EXPECT_EQ(missing.out.rfind("usb:1-9:1.0  -  -  no-printer: no printer at usb:1-9:1.0", 0), 0u) << missing.out;

    // Without --printer or --all, the first printer, A1, is provisioned; A2 is untouched and keeps
    // serial A2.
    CliRun first = Vantrel({"provision", plan});
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out.rfind("usb:1-1:1.0  A1  Vantrel LX-4200  provisioned: row 2 (A1)", 0), 0u) << first.out;
    EXPECT_EQ(bench[1]->Config().serialNumber, "A2");
}

// A printer a print job holds, under --watch --wait-busy: provisioned once the job ends.
TEST_F(CliProvisionTest, ABusyPrinterIsProvisionedOnceTheJobEnds)
{
    PrinterEmulator& printer = harness.AddPrinter(PrinterWithSerial("A1"));
    const std::string plan = WritePlan("match,serial,ip,gateway,block\nA1,,192.0.2.20,,shop-standard.bk\n");
    // The device file is held open as if a print job had it.
    ASSERT_TRUE(printer.HostDriver().OpenDeviceFile("cat (process 321)"));
    // The job thread releases the device only once the host driver has counted a refusal of
    // vantrel. It gives up after 20 seconds so the thread cannot spin forever.
    std::thread job([&printer] {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (printer.HostDriver().Counts().jobRefusals < 1 && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        printer.HostDriver().CloseDeviceFile();
    });
    // --wait-busy 600 makes vantrel wait for the job rather than cut it, which jobsCut being 0
    // confirms.
    Running watch(harness.bus, {"--wait-busy", "600", "provision", "--all", "--watch", plan});
    // Waits for the first output line; the job must already have ended for it to appear.
    std::vector<std::string> lines = watch.outLines.WaitFor(1);
    job.join();
    std::chrono::steady_clock::duration took{};
    EXPECT_EQ(watch.Stop(took), 0);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].rfind("usb:1-1:1.0  A1  Vantrel LX-4200  provisioned: row 2 (A1): set ip 192.0.2.20; block "
                             "from shop-standard.bk; checked",
                             0),
              0u)
        << lines[0];
    EXPECT_EQ(printer.HostDriver().Counts().jobsCut, 0);
    EXPECT_EQ(printer.Config().block, StandardBlock());
    // Once Stop has returned, WaitFor(0) gives every line so far; the summary is the last one.
    const std::vector<std::string> all = watch.outLines.WaitFor(0);
    EXPECT_EQ(all.back(), "provision: 1 done, 0 already as planned, 0 failed, 0 not in the plan; rows no printer "
                          "matched: none");
}

// A printer given a new serial number and plugged in again is known by it:
// left alone, as any printer served before in the run.
TEST_F(CliProvisionTest, AWatchKnowsAPrinterByItsNewSerialNumber)
{
    PrinterEmulator& printer = harness.AddPrinter(PrinterWithSerial("A1"));
    // After the run, the printer's serial is SHOP-0001, which no row matches.
    const std::string plan = WritePlan("match,serial,ip,gateway,block\nA1,SHOP-0001,192.0.2.20,,\n");
    Running watch(harness.bus, {"provision", "--all", "--watch", plan});
    std::vector<std::string> lines = watch.outLines.WaitFor(1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("usb:1-1:1.0  A1  Vantrel LX-4200  provisioned: row 2 (A1): set serial SHOP-0001", 0),
              0u)
        << lines[0];
    // Unplugging and plugging back in on the same port makes the watch see the printer arrive
    // again.
    harness.bus.Unplug(printer);
    harness.bus.PlugIn(printer);
    lines = watch.outLines.WaitFor(2);
    std::chrono::steady_clock::duration took{};
    EXPECT_EQ(watch.Stop(took), 0);
    ASSERT_GE(lines.size(), 2u);
    // The printer is skipped because its serial matches a printer already served in this run, not
    // because any plan row matched it.
    EXPECT_EQ(lines[1], "usb:1-1:1.0  SHOP-0001  Vantrel LX-4200  skipped: already served in this run (the same "
                        "serial number as usb:1-1:1.0)");
}

// On a terminal, the step under way and a report's lines so far, each over
// the one before, cleared before the outcome; none with --json.
TEST_F(CliProvisionTest, ATerminalShowsTheProgressLine)
{
    AddBench();
    const std::string plan = WritePlan(BenchPlan);
    // Runs vantrel in the same process, capturing both streams, with the Environment's last field
    // set to true as the lambda's name implies.
    auto onTerminal = [this](const std::vector<std::string>& arguments) {
        std::ostringstream out, err;
        vantrel::cli::Environment environment{&harness.bus, out, err, true};
        CliRun run;
        run.status = vantrel::cli::RunVantrel(arguments, environment);
        run.out = out.str();
        run.err = err.str();
        return run;
    };
    // "\r\033[K" is a carriage return followed by an erase to the end of the line, so each
    // progress line overwrites the one before.
    const std::string clear = "\r\033[K";
    const struct {
        std::vector<std::string> arguments;
        const char* first;  // the first progress line
    } cases[] = {
        {{"info"}, "Step 1 of 10: Opening the printer's session"},
        {{"--printer", "usb:1-2:1.0", "restore", Path("shop-standard.bk")}, "Step 1 of 10"},
        {{"--printer", "usb:1-2:1.0", "set", "--gateway", "192.0.2.254"}, "Step 1 of 3: "},
        {{"provision", "--all", "--jobs", "2", plan}, "usb:1-3:1.0: Step 1 of 10"},
    };
    for (const auto& terminal : cases) {
        SCOPED_TRACE(terminal.arguments.back());
        CliRun run = onTerminal(terminal.arguments);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find(clear + terminal.first), std::string::npos) << run.err;
        // Only the set case is excluded from the system-report check; every other case must show
        // "Reading the system report: 12 lines".
        if (terminal.arguments[0] != "--printer" || terminal.arguments[2] != "set") {
            EXPECT_NE(run.err.find(": Reading the system report: 12 lines"), std::string::npos) << run.err;
        }
        // Standard error ends with the clear sequence: the last progress line is erased before the
        // outcome is printed.
        EXPECT_EQ(run.err.substr(run.err.size() - clear.size()), clear);  // the last line cleared
        if (terminal.arguments[0] == "info") {
            // Progress goes only to standard error; the info output on standard output matches a
            // run without a terminal.
            EXPECT_EQ(run.out, Vantrel(terminal.arguments).out);  // standard output as without a terminal
        }
    }
    // With --json no carriage return reaches standard error, so no progress line was drawn.
    CliRun json = onTerminal({"provision", "--all", "--json", plan});
    EXPECT_EQ(json.err.find('\r'), std::string::npos) << json.err;
}
