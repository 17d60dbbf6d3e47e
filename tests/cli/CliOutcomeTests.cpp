// How vantrel ends when an action fails: the step, the printer's failure text
// and the cause on standard error, the outcome as one JSON object with
// --json, an exit status chosen by the cause, and the action ended at its
// first failed step.
#include <chrono>
#include <thread>

#include "cli/CliHarness.h"
#include "maa/WireFormat.h"

using vantrel::emulator::DemoPrinterConfig;
using vantrel::emulator::EmulatorFaults;
using vantrel::emulator::PrinterEmulator;
using vantrel::link::Bytes;

namespace {
using nlohmann::json;

const Bytes StopTail(vantrel::maa::StopTail, vantrel::maa::StopTail + sizeof vantrel::maa::StopTail - 1);

int StopTails(const PrinterEmulator& printer)
{
    const std::vector<Bytes>& out = printer.OutTransfers();
    return static_cast<int>(std::count(out.begin(), out.end(), StopTail));
}
}  // namespace

TEST_F(CliTest, AFailureNamesStepTextAndCauseAndItsCauseChoosesTheExitStatus)
{
    // Request 3 is the read of the first reply's header (after the start's write and read and the command's write).
    const struct {
        const char* name;
        EmulatorFaults faults;
        int status;
        const char* lines;
        const char* code;
    } cases[] = {
        {"no answer", [] { EmulatorFaults f; f.timeoutAt = 3; return f; }(), 1,
         "vantrel: Reading the IP address failed\n"
         "  text:  === Read fail response of script file  ===\n"
         "  cause: the printer did not answer within 10 s (bulk IN transfer on usb:1-1:1.0: LIBUSB_ERROR_TIMEOUT, "
         "operation timed out)\n",
         "LIBUSB_ERROR_TIMEOUT"},
        {"unplugged", [] { EmulatorFaults f; f.unplugFrom = 3; return f; }(), 3,
         "vantrel: Reading the IP address failed\n"
         "  text:  === Read fail response of script file  ===\n",
         nullptr},
        // As on the real kernel: the transfer under way when the printer is
        // pulled out ends with an I/O error; the stop that follows finds it gone.
        {"pulled out during a transfer", [] { EmulatorFaults f; f.failAt = 3; f.unplugFrom = 4; return f; }(), 3,
         "vantrel: Reading the IP address failed\n"
         "  text:  === Read fail response of script file  ===\n"
         "  cause: the printer is gone (unplugged or switched off)",
         "LIBUSB_ERROR_NO_DEVICE"},
        {"no permission", [] { EmulatorFaults f; f.accessDenied = true; return f; }(), 4,
         "vantrel: no printer could be opened (busy, or no permission: vantrel list tells)\n"
         "  text:  Printer not responding!\n"
         "  cause: no permission to open the printer (open on usb:1-1:1.0: LIBUSB_ERROR_ACCESS, access denied "
         "(insufficient permissions))\n",
         "LIBUSB_ERROR_ACCESS"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        harness.printers.clear();
        harness.bus.DetachAll();
        harness.AddPrinter(DemoPrinterConfig()).SetFaults(c.faults);
        CliRun text = Vantrel({"info"});
        EXPECT_EQ(text.status, c.status);
        EXPECT_EQ(text.err.rfind(c.lines, 0), 0u) << text.err;
        EXPECT_EQ(text.out, "");

        harness.printers.clear();
        harness.bus.DetachAll();
        harness.AddPrinter(DemoPrinterConfig()).SetFaults(c.faults);
        CliRun asJson = Vantrel({"info", "--json"});
        EXPECT_EQ(asJson.status, c.status);
        json outcome = json::parse(asJson.out);  // one object, nothing after it
        ASSERT_TRUE(outcome.is_object()) << asJson.out;
        EXPECT_EQ(outcome["ok"], false);
        EXPECT_EQ(outcome["exit_status"], c.status);
        EXPECT_FALSE(outcome["step"].get<std::string>().empty());
        EXPECT_FALSE(outcome["text"].get<std::string>().empty());
        if (c.code) {
            EXPECT_EQ(outcome["cause"]["code"], c.code) << asJson.out;
        }
    }
    harness.printers.clear();
    harness.bus.DetachAll();
    harness.AddPrinter(DemoPrinterConfig()).SetFaults([] { EmulatorFaults f; f.timeoutAt = 3; return f; }());
    EXPECT_EQ(json::parse(Vantrel({"info", "--json"}).out)["cause"]["timeout_ms"], 10000);

    // A printer that may not be opened beside a busy one: the missing
    // permission chooses the status still (the fix is the udev rule).
    harness.printers.clear();
    harness.bus.DetachAll();
    harness.AddPrinter(DemoPrinterConfig()).SetFaults([] { EmulatorFaults f; f.accessDenied = true; return f; }());
    harness.AddPrinter(DemoPrinterConfig()).SetFaults([] { EmulatorFaults f; f.busy = true; return f; }());
    CliRun beside = Vantrel({"info"});
    EXPECT_EQ(beside.status, 4) << beside.err;
}

TEST_F(CliTest, AFailedStepEndsTheActionThereAndClosesTheSessionOnceUnlessThePrinterIsGone)
{
    // The read's first command is lost: the read ends, the stop tail goes out once.
    EmulatorFaults lost;
    lost.failAt = 2;
    PrinterEmulator& printer = harness.AddPrinter(DemoPrinterConfig());
    printer.SetFaults(lost);
    EXPECT_EQ(Vantrel({"info"}).status, 1);
    EXPECT_EQ(printer.Commands().size(), 0u);
    EXPECT_EQ(StopTails(printer), 1);
    EXPECT_EQ(printer.OutTransfers().back(), StopTail);

    // A send stops at its first failed setting too.
    printer.ClearLog();
    printer.SetFaults(lost);
    EXPECT_EQ(Vantrel({"set", "--serial", "S1", "--ip", "1.2.3.4"}).status, 1);
    EXPECT_EQ(printer.Commands().size(), 0u);
    EXPECT_EQ(StopTails(printer), 1);

    // A printer that went away is not asked for anything more.
    harness.printers.clear();
    harness.bus.DetachAll();
    EmulatorFaults gone;
    gone.unplugFrom = 3;
    PrinterEmulator& unplugged = harness.AddPrinter(DemoPrinterConfig());
    unplugged.SetFaults(gone);
    EXPECT_EQ(Vantrel({"info"}).status, 3);
    EXPECT_EQ(StopTails(unplugged), 0);
}

// With --json the cause's path is where the request failed, the printer
// interface, and its request is named on its own.
TEST_F(CliTest, WithJsonTheCausePathIsThePrinterInterfaceNotTheRequest)
{
    const struct {
        const char* name;
        EmulatorFaults faults;
        const char* request;
    } cases[] = {
        {"a read that times out", [] { EmulatorFaults f; f.timeoutAt = 3; return f; }(), "bulk IN transfer"},
        {"a write that fails", [] { EmulatorFaults f; f.failAt = 2; return f; }(), "bulk OUT transfer"},
        {"no permission", [] { EmulatorFaults f; f.accessDenied = true; return f; }(), "open"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        harness.printers.clear();
        harness.bus.DetachAll();
        harness.AddPrinter(DemoPrinterConfig());
        harness.AddPrinter(DemoPrinterConfig()).SetFaults(c.faults);
        CliRun run = Vantrel({"--printer", "usb:1-2:1.0", "info", "--json"});
        EXPECT_NE(run.status, 0);
        json cause = json::parse(run.out)["cause"];
        ASSERT_TRUE(cause.is_object()) << run.out;
        EXPECT_EQ(cause["path"], json("usb:1-2:1.0"));
        EXPECT_EQ(cause["request"], json(c.request));
    }
}

TEST_F(CliTest, WithJsonEveryFailureIsOneObject)
{
    for (std::vector<std::string> arguments : {std::vector<std::string>{"info", "--json"},
                                               {"show", Path("missing.bk"), "--json"},
                                               {"info", "--json", "--no-such-option"}}) {
        SCOPED_TRACE(arguments[0] + " " + arguments.back());
        CliRun run = Vantrel(arguments);
        EXPECT_NE(run.status, 0);
        json outcome = json::parse(run.out);
        EXPECT_EQ(outcome["ok"], false);
        EXPECT_EQ(outcome["exit_status"], run.status);
        EXPECT_FALSE(outcome["text"].get<std::string>().empty());
    }
}

// With --json a failure before any printer action is one object too, the
// damaged file of diff and the empty device search of --all included, and
// its cause says what was looked for: the file, or the printer interfaces.
TEST_F(CliTest, WithJsonAFailureBeforeAnyActionIsOneObjectWithItsCause)
{
    harness.AddPrinter(DemoPrinterConfig());
    ASSERT_EQ(Vantrel({"backup", Path("good")}).status, 0);
    const Bytes good = ReadBytes(Path("good.bk"));
    WriteBytes(Path("cut.bk"), Bytes(good.begin(), good.begin() + 100));
    std::filesystem::create_directories(Path("folder"));

    const struct {
        const char* name;
        int printers;
        std::vector<std::string> arguments;
        int status;
        const char* kind;
        std::string summary;  // the start of the cause's summary
    } cases[] = {
        {"diff of two backups, one damaged", 1, {"diff", Path("good.bk"), Path("cut.bk"), "--json"}, 2, "file",
         "Serialize error ("},
        {"diff of a damaged backup and the printer", 1, {"diff", "--json", Path("cut.bk")}, 2, "file",
         "Serialize error ("},
        {"diff --all against a damaged backup", 1, {"diff", "--all", "--json", Path("cut.bk")}, 2, "file",
         "Serialize error ("},
        {"diff of a missing backup", 1, {"diff", Path("missing.bk"), Path("good.bk"), "--json"}, 2, "file",
         "file open fail: " + Path("missing.bk") + ": "},
        {"show of a damaged backup", 0, {"show", "--json", Path("cut.bk")}, 2, "file", "Serialize error ("},
        {"info without a printer", 0, {"info", "--json"}, 3, "no-printer",
         "no printer found (the device search found no printer interface)"},
        {"diff against no printer", 0, {"diff", "--json", Path("good.bk")}, 3, "no-printer",
         "no printer found (the device search found no printer interface)"},
        {"none at the chosen path", 2, {"--printer", "usb:1-9:1.0", "info", "--json"}, 3, "no-printer",
         "no printer found (the device search looked for usb:1-9:1.0 and found only usb:1-1:1.0, usb:1-2:1.0)"},
        {"info --all without a printer", 0, {"info", "--all", "--json"}, 3, "no-printer",
         "no printer found (the device search found no printer interface)"},
        {"backup --all without a printer", 0, {"backup", "--all", "--json", Path("folder")}, 3, "no-printer",
         "no printer found (the device search found no printer interface)"},
        {"diff --all without a printer", 0, {"diff", "--all", "--json", Path("folder")}, 3, "no-printer",
         "no printer found (the device search found no printer interface)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        harness.printers.clear();
        harness.bus.DetachAll();
        for (int i = 0; i < c.printers; ++i)
            harness.AddPrinter(DemoPrinterConfig());
        CliRun run = Vantrel(c.arguments);
        EXPECT_EQ(run.status, c.status) << run.err;
        if (!json::accept(run.out) || !json::parse(run.out).is_object()) {
            ADD_FAILURE() << "not one JSON object: " << run.out;
            continue;
        }
        json outcome = json::parse(run.out);
        EXPECT_EQ(outcome["ok"], false);
        EXPECT_EQ(outcome["exit_status"], c.status);
        EXPECT_EQ(run.err, "vantrel: " + outcome["text"].get<std::string>() + "\n");  // the same words as the text form
        if (!outcome["cause"].is_object()) {
            ADD_FAILURE() << "no cause: " << run.out;
            continue;
        }
        EXPECT_EQ(outcome["cause"]["kind"], c.kind);
        EXPECT_EQ(outcome["cause"]["summary"].get<std::string>().rfind(c.summary, 0), 0u) << run.out;
    }
}

// A print job holds the kernel driver's device file: vantrel says busy with
// the job's holder, exit 3, and cuts nothing; with --wait-busy it waits until
// the job is done, then acts, or gives up when the time allowed runs out.
TEST_F(CliTest, APrintingPrinterIsBusyUnlessTheCommandWaitsForIt)
{
    PrinterEmulator& printer = harness.AddPrinter(DemoPrinterConfig());
    ASSERT_TRUE(printer.HostDriver().OpenDeviceFile("cat (process 321)"));
    CliRun busy = Vantrel({"info"});
    EXPECT_EQ(busy.status, 3);
    EXPECT_NE(busy.err.find("cause: the printer is printing a job (the kernel printer driver has it open); "
                            "/dev/usb/lp0 is held by cat (process 321)"),
              std::string::npos)
        << busy.err;
    CliRun givesUp = Vantrel({"--wait-busy", "1", "info"});
    EXPECT_EQ(givesUp.status, 3);
    EXPECT_GE(printer.HostDriver().Counts().jobRefusals, 3);  // it tried again while it waited
    EXPECT_TRUE(printer.OutTransfers().empty());

    // The job ends while vantrel waits: then it reads the printer.
    std::thread job([&printer] {
        const int before = printer.HostDriver().Counts().jobRefusals;
        while (printer.HostDriver().Counts().jobRefusals < before + 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        printer.HostDriver().CloseDeviceFile();
    });
    CliRun waited = Vantrel({"--wait-busy", "600", "info"});
    job.join();
    EXPECT_EQ(waited.status, 0) << waited.err;
    vantrel::emulator::UsbCounts counts = printer.HostDriver().Counts();
    EXPECT_EQ(counts.jobsCut, 0);
    EXPECT_EQ(counts.detaches, 1);
    EXPECT_EQ(counts.reattaches, 1);
}
