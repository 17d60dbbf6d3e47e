// How vantrel ends when an action fails: the step, the printer's failure text
// and the cause on standard error, the outcome as one JSON object with
// --json, an exit status chosen by the cause, and the action ended at its
// first failed step.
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
