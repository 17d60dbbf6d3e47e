// vantrel list --watch and vantrel wait, in-process: printers plugged in and
// out of the emulated bus while the command runs on a thread of its own.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <streambuf>
#include <thread>

#include "backup/BackupFile.h"
#include "cli/CliHarness.h"
#include "cli/RunningVantrel.h"
#include "cli/WatchCommands.h"
#include "support/SilentBus.h"

using vantrel::emulator::EmulatorConfig;
using vantrel::emulator::PrinterEmulator;
using Clock = std::chrono::steady_clock;

namespace {
using nlohmann::json;

EmulatorConfig Serial(const std::string& serial)
{
    EmulatorConfig config;
    config.deviceId = "MFG:Vantrel;MDL:LX-4200;SN:" + serial + ";";
    return config;
}

}  // namespace

TEST_F(CliTest, ListWatchPrintsThePrintersThenEachArrivalAndDepartureUntilStopped)
{
    PrinterEmulator& first = harness.AddPrinter(Serial("A1"));
    PrinterEmulator second(Serial("B2"));
    Running watch(harness.bus, {"list", "--watch"});
    ASSERT_EQ(watch.outLines.WaitFor(1).size(), 1u);
    harness.bus.PlugIn(second);
    ASSERT_EQ(watch.outLines.WaitFor(2).size(), 2u);
    harness.bus.Unplug(first);
    std::vector<std::string> lines = watch.outLines.WaitFor(3);
    Clock::duration took{};
    EXPECT_EQ(watch.Stop(took), 0);
    // The in-process bus wakes a watch only for a change, so nothing but the
    // stop can have ended it; the bound only keeps a broken stop from hanging.
    EXPECT_LT(took, std::chrono::seconds(20)) << "a stop ends the watch";

    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "usb:1-1:1.0      ready         MFG:Vantrel  MDL:LX-4200  SN:A1");
    EXPECT_EQ(lines[1], "arrived  usb:1-2:1.0      MFG:Vantrel  MDL:LX-4200  SN:B2");
    EXPECT_EQ(lines[2], "left     usb:1-1:1.0      MFG:Vantrel  MDL:LX-4200  SN:A1");
    EXPECT_TRUE(watch.errLines.WaitFor(0).empty());
}

TEST_F(CliTest, ListWatchJsonIsOneValuePerLine)
{
    PrinterEmulator printer(Serial("B2"));
    Running watch(harness.bus, {"list", "--watch", "--json"});
    ASSERT_EQ(watch.outLines.WaitFor(1).size(), 1u);  // none present: an empty array, and no failure
    harness.bus.PlugIn(printer);
    ASSERT_EQ(watch.outLines.WaitFor(2).size(), 2u);
    harness.bus.Unplug(printer);
    std::vector<std::string> lines = watch.outLines.WaitFor(3);
    Clock::duration took{};
    EXPECT_EQ(watch.Stop(took), 0);

    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(json::parse(lines[0]), json::array());
    json arrived = json::parse(lines[1]);
    EXPECT_EQ(arrived["event"], "arrived");
    EXPECT_EQ(arrived["path"], "usb:1-1:1.0");
    EXPECT_EQ(arrived["bus"], 1);
    EXPECT_EQ(arrived["address"], 2);
    EXPECT_EQ(arrived["manufacturer"], "Vantrel");
    EXPECT_EQ(arrived["serial"], "B2");
    json left = json::parse(lines[2]);
    EXPECT_EQ(left["event"], "left");
    EXPECT_EQ(left["serial"], "B2");
}

TEST_F(CliTest, ListWatchSaysOnStandardErrorThatTheDeviceSearchFailed)
{
    SilentBus failing(harness.bus);
    failing.searchFails = vantrel::link::UsbErrorAccess;
    Running watch(failing, {"list", "--watch"});
    std::vector<std::string> err = watch.errLines.WaitFor(1);
    Clock::duration took{};
    EXPECT_EQ(watch.Stop(took), 0);
    ASSERT_EQ(err.size(), 1u);
    EXPECT_EQ(err[0], "vantrel: the device search failed (LIBUSB_ERROR_ACCESS, access denied (insufficient "
                      "permissions)); still watching");
}

TEST_F(CliTest, WaitEndsOnceThePrinterAskedForIsThere)
{
    PrinterEmulator& first = harness.AddPrinter(Serial("A1"));
    (void)first;
    CliRun present = Vantrel({"wait"});
    EXPECT_EQ(present.status, 0) << present.err;
    EXPECT_EQ(present.out, "arrived  usb:1-1:1.0      MFG:Vantrel  MDL:LX-4200  SN:A1\n");
    // No time at all: is one there now?
    CliRun now = Vantrel({"wait", "--timeout", "0"});
    EXPECT_EQ(now.status, 0) << now.err;
    EXPECT_EQ(now.out, present.out);

    // Another one, plugged in while it waits.
    PrinterEmulator second(Serial("B2"));
    Running wait(harness.bus, {"--printer", "usb:1-2:1.0", "wait", "--timeout", "30"});
    harness.bus.PlugIn(second);
    EXPECT_EQ(wait.Join(), 0);
    EXPECT_EQ(wait.outLines.WaitFor(1).at(0), "arrived  usb:1-2:1.0      MFG:Vantrel  MDL:LX-4200  SN:B2");
}

TEST_F(CliTest, WaitSaysWhatItWaitedForAndHowLong)
{
    harness.AddPrinter(Serial("A1"));
    CliRun timedOut = Vantrel({"--printer", "usb:1-2:1.0", "wait", "--timeout", "0.2"});
    EXPECT_EQ(timedOut.status, 3);
    EXPECT_EQ(timedOut.out, "");
    EXPECT_EQ(timedOut.err, "vantrel: waited for the printer at usb:1-2:1.0: none came within 0.2 s\n");

    CliRun asJson = Vantrel({"--printer", "usb:1-2:1.0", "wait", "--timeout", "0", "--json"});
    EXPECT_EQ(asJson.status, 3);
    EXPECT_EQ(json::parse(asJson.out)["exit_status"], 3);

    Running stopped(harness.bus, {"--printer", "usb:1-2:1.0", "wait"});
    Clock::duration took{};
    EXPECT_EQ(stopped.Stop(took), 3);
    EXPECT_LT(took, std::chrono::seconds(20));  // as for list --watch
    std::vector<std::string> err = stopped.errLines.WaitFor(1);
    ASSERT_EQ(err.size(), 1u);
    EXPECT_EQ(err[0].rfind("vantrel: waited for the printer at usb:1-2:1.0: none came (stopped after ", 0), 0u)
        << err[0];
}

// The user's main path: every printer present, then each one plugged in, one
// backup each by serial number (plugged in again: not again, and said so),
// until stopped; the folder then holds whole backups only.
TEST_F(CliTest, BackupAllWatchBacksUpEachPrinterOnceUntilStopped)
{
    harness.AddPrinter(PrinterWithSerial("A1"));
    PrinterEmulator second(PrinterWithSerial("B2")), third(PrinterWithSerial("C3"));
    Running watch(harness.bus, {"backup", "--all", "--watch", "--jobs", "2", Path("bench")});
    ASSERT_EQ(watch.outLines.WaitFor(1).size(), 1u);
    harness.bus.PlugIn(second);
    ASSERT_EQ(watch.outLines.WaitFor(2).size(), 2u);
    harness.bus.Unplug(second);
    harness.bus.PlugIn(second);  // the same printer again: served once in a run
    harness.bus.PlugIn(third);
    std::vector<std::string> lines = watch.outLines.WaitFor(4);
    Clock::duration took{};
    EXPECT_EQ(watch.Stop(took), 0);

    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "usb:1-1:1.0  A1  Vantrel LX-4200  ok: saved " + Path("bench/A1.bk"));
    EXPECT_EQ(lines[1], "usb:1-2:1.0  B2  Vantrel LX-4200  ok: saved " + Path("bench/B2.bk"));
    EXPECT_EQ(lines[2], "usb:1-2:1.0  B2  Vantrel LX-4200  skipped: already served in this run (the same serial "
                        "number as usb:1-2:1.0)");
    EXPECT_EQ(lines[3], "usb:1-3:1.0  C3  Vantrel LX-4200  ok: saved " + Path("bench/C3.bk"));
    EXPECT_EQ(watch.outLines.WaitFor(0).size(), 4u);
    EXPECT_TRUE(watch.errLines.WaitFor(0).empty());
    for (const char* name : {"A1.bk", "B2.bk", "C3.bk"}) {
        vantrel::backup::BackupRecord record;
        EXPECT_EQ(vantrel::backup::LoadBackupFile(Path("bench/") + name, record).status,
                  vantrel::backup::BackupStatus::Ok)
            << name;
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Path("bench")), {}), 3);
    EXPECT_EQ(harness.bus.OpenPortsNow(), 0);
}

// A printer whose backup failed is tried again when it is plugged in again,
// under the name it would have had; the failure stays in the exit status.
TEST_F(CliTest, BackupAllWatchTriesAFailedPrinterAgainWhenPluggedInAgain)
{
    PrinterEmulator& printer = harness.AddPrinter(PrinterWithSerial("A1"));
    std::filesystem::create_directories(Path("bench/A1.bk"));  // nothing can be saved under its name
    Running watch(harness.bus, {"backup", "--all", "--watch", Path("bench")});
    std::vector<std::string> lines = watch.outLines.WaitFor(1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("usb:1-1:1.0  A1  Vantrel LX-4200  file-error: ", 0), 0u) << lines[0];

    std::filesystem::remove(Path("bench/A1.bk"));
    harness.bus.Unplug(printer);
    harness.bus.PlugIn(printer);
    lines = watch.outLines.WaitFor(2);
    Clock::duration took{};
    EXPECT_NE(watch.Stop(took), 0);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "usb:1-1:1.0  A1  Vantrel LX-4200  ok: saved " + Path("bench/A1.bk"));
    vantrel::backup::BackupRecord record;
    EXPECT_EQ(vantrel::backup::LoadBackupFile(Path("bench/A1.bk"), record).status, vantrel::backup::BackupStatus::Ok);
}

// A stop that comes while printers are being served: each backup under way
// ends whole or is not written; the ones not begun are left; exit 0.
TEST_F(CliTest, AStopDuringABackupWatchLeavesOnlyWholeBackups)
{
    harness.bus.SetTransferDelay(std::chrono::microseconds(200));
    for (const char* serial : {"A1", "B2", "C3", "D4"})
        harness.AddPrinter(PrinterWithSerial(serial));
    Running watch(harness.bus, {"backup", "--all", "--watch", Path("bench")});
    ASSERT_GE(watch.outLines.WaitFor(1).size(), 1u);
    Clock::duration took{};
    EXPECT_EQ(watch.Stop(took), 0);
    std::vector<std::string> lines = watch.outLines.WaitFor(0);
    EXPECT_LT(lines.size(), 4u) << "the printers not begun are left";
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(Path("bench"))) {
        ++files;
        vantrel::backup::BackupRecord record;
        EXPECT_EQ(vantrel::backup::LoadBackupFile(entry.path().string(), record).status,
                  vantrel::backup::BackupStatus::Ok)
            << entry.path();
    }
    EXPECT_EQ(files, lines.size());
}

// info and diff watch the same way; with --json one object per line.
TEST_F(CliTest, InfoAndDiffAllWatchServeEachArrival)
{
    harness.AddPrinter(PrinterWithSerial("A1"));
    ASSERT_EQ(Vantrel({"backup", "--all", Path("bench")}).status, 0);
    PrinterEmulator second(PrinterWithSerial("B2"));

    Running diff(harness.bus, {"diff", "--all", "--watch", "--json", Path("bench")});
    ASSERT_EQ(diff.outLines.WaitFor(1).size(), 1u);
    harness.bus.PlugIn(second);
    std::vector<std::string> lines = diff.outLines.WaitFor(2);
    Clock::duration took{};
    EXPECT_EQ(diff.Stop(took), 2);  // the worst of the printers': B2 has no backup
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(json::parse(lines[0])["outcome"], "ok");
    EXPECT_EQ(json::parse(lines[1])["serial_number"], "B2");
    EXPECT_EQ(json::parse(lines[1])["outcome"], "file-error");

    Running info(harness.bus, {"info", "--all", "--watch"});
    std::vector<std::string> report = info.outLines.WaitFor(1);
    EXPECT_EQ(info.Stop(took), 0);
    ASSERT_FALSE(report.empty());
    EXPECT_EQ(report[0], "usb:1-1:1.0  A1  Vantrel LX-4200  ok");
}
