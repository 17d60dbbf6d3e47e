// vantrel-usb-printer end to end: the launcher runs a libusb program (the
// probe) as its child under the umockdev preload. This binary itself runs
// without the preload.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/ShellCommand.h"

namespace {

// exitCode starts at -1 until RunShell's status is stored.
struct Outcome {
    int exitCode = -1;
    std::string output;
};

// Runs the launcher through a shell with stderr merged into stdout, so output holds both usage
// messages and the child's own lines.
Outcome Launch(const std::string& arguments)
{
    ShellOutcome shell = RunShell(std::string(LAUNCHER_PATH) + " " + arguments + " 2>&1");
    Outcome run;
    run.exitCode = shell.status;
    run.output = std::move(shell.out);
    return run;
}

// Reads the file line by line without the line breaks. A file that cannot be opened gives an empty
// list.
std::vector<std::string> Lines(const std::string& file)
{
    std::ifstream in(file);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// Uses TMPDIR when it is set and not empty, otherwise /tmp. The process id in the name keeps
// concurrent test runs from sharing a file.
std::string TempPath(const char* name)
{
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/vantrel-launcher-" + std::to_string(::getpid()) + "-" + name;
}

// The probe runs as the launcher's child. The wire log holds one hex line per OUT transfer, so
// exactly two lines are expected: the start and the stop command.
TEST(UsbPrinterLauncher, ChildTalksToTheDemoPrinterAndTheWireIsLogged)
{
    std::string log = TempPath("wire.log");
    Outcome run = Launch("--wire-log " + log + " -- " + PROBE_PATH);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("interface: usb:1-1:1.0 alt 0"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("device id: MFG:"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("MDL:"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("start: ok MAA-ACK"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("stop: ok"), std::string::npos) << run.output;
    std::vector<std::string> lines = Lines(log);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "1b774d41415354415254");  // ESC "wMAASTART"
    EXPECT_EQ(lines[1], "4d41412d53544f500a");    // "MAA-STOP\n"
    std::remove(log.c_str());
}

// With --no-printer the emulated bus lists no interfaces, and the probe exits 1.
TEST(UsbPrinterLauncher, EmptyBusHasNoPrinter)
{
    Outcome run = Launch(std::string("--no-printer -- ") + PROBE_PATH);
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("interfaces: 0"), std::string::npos) << run.output;
}

// The child's exit status 7 comes back as the launcher's. The echoed environment shows that the
// child gets UMOCKDEV_DIR, the umockdev preload and the ASan option.
TEST(UsbPrinterLauncher, ExitCodeOfTheChildIsPassedOn)
{
    EXPECT_EQ(Launch("-- sh -c 'exit 7'").exitCode, 7);
    Outcome run = Launch("-- sh -c 'echo \"$UMOCKDEV_DIR|$LD_PRELOAD|$ASAN_OPTIONS\"'");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.output.find("/umockdev."), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("libumockdev-preload.so.0"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("verify_asan_link_order=0"), std::string::npos) << run.output;
}

// A program that cannot be started is reported with exit status 127.
TEST(UsbPrinterLauncher, ProgramThatCannotRunExits127)
{
    Outcome run = Launch("-- /nonexistent/program");
    EXPECT_EQ(run.exitCode, 127) << run.output;
}

// Each bad invocation exits 2 and names what was wrong. A --printers count of 9 and a non-numeric
// count are both refused, as is --wire-log without a file.
TEST(UsbPrinterLauncher, UsageErrorsExit2AndSayWhy)
{
    const struct {
        const char* arguments;
        const char* says;
    } cases[] = {
        {"--no-printer", "PROGRAM is required"},
        {"--bogus -- true", "--bogus"},
        {"--printers 9 -- true", "--printers"},
        {"--printers two -- true", "--printers"},
        {"--no-printer --printers 2 -- true", "--no-printer excludes --printers"},
        {"--wire-log", "--wire-log"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        Outcome run = Launch(c.arguments);
        EXPECT_EQ(run.exitCode, 2) << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
    }
    // The program's own options are its own, after "--" or without it.
    EXPECT_EQ(Launch("--no-printer sh -c 'exit 5' --printers 9").exitCode, 5);
    // --help exits 0, and its text mentions --usb-report.
    Outcome help = Launch("--help");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.output.find("--usb-report"), std::string::npos) << help.output;
}

}  // namespace
